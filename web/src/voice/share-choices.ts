// The choices a share offers, as both the share dialog and the streaming settings show them.
import { translate } from '../core/strings/i18n.svelte';

export const qualityChoices = () => [
  { value: '720', label: '720p' },
  { value: '1080', label: '1080p' },
  { value: '1440', label: '1440p' },
  { value: 'source', label: translate('stream.source') },
];

export const FRAME_RATE_CHOICES = [15, 30, 60].map((fps) => ({ value: String(fps), label: String(fps) }));

export const contentChoices = () => [
  { value: 'auto', label: translate('stream.contentAuto') },
  { value: 'motion', label: translate('stream.contentMotion') },
  { value: 'detail', label: translate('stream.contentDetail') },
];
