// The channel form of the admin sheet: its values, its tabs, and the bodies it sends to create or
// edit a channel.
import { audioQuality, channelMode, isExactBits, type ChannelLike, type Override, type SpaceLike } from '../chat/channelRules';

export const CHANNEL_NAME_MAX = 64;
export const CHANNEL_TOPIC_MAX = 256;

export type FormType = 'text' | 'voice' | 'category';
export type FormTab = 'general' | 'audio' | 'perms';

export interface ChannelForm {
  type: FormType;
  name: string;
  topic: string;
  /** The category; empty for none. */
  parentId: string;
  icon: string;
  slowmode: number;
  userLimit: number;
  away: boolean;
  awayAfter: number;
  audio: string;
  overrides: Override[];
}

export interface EditedChannel extends ChannelLike {
  name?: string;
  topic?: string | null;
  parentId?: string | null;
  userLimit?: number;
}

/** A copy of the channel's values, or the defaults for a new channel of the type. */
export function channelForm(channel: EditedChannel | null, type: FormType, parentId: string | null, defaultAudio: string): ChannelForm {
  if (!channel) {
    return { type, name: '', topic: '', parentId: parentId ?? '', icon: '', slowmode: 0, userLimit: 0, away: false, awayAfter: 0, audio: defaultAudio, overrides: [] };
  }
  return {
    type,
    name: channel.name ?? '',
    topic: channel.topic ?? '',
    parentId: channel.parentId ?? '',
    icon: channel.icon ?? '',
    slowmode: channel.slowmode ?? 0,
    userLimit: channel.userLimit ?? 0,
    away: channelMode(channel) === 'away',
    awayAfter: channel.awayAfter ?? 0,
    audio: audioQuality(channel),
    overrides: (channel.overrides ?? []).map((o) => ({ ...o })),
  };
}

/** General always; audio for voice; permissions for those who manage roles, except in away voice channels. */
export function channelTabs(form: Pick<ChannelForm, 'type' | 'away'>, manageRoles: boolean): FormTab[] {
  if (form.type === 'category') return [];
  const tabs: FormTab[] = ['general'];
  if (form.type === 'voice') tabs.push('audio');
  if (manageRoles && !(form.type === 'voice' && form.away)) tabs.push('perms');
  return tabs;
}

/** Whether every override can go back to the server exactly as it came. */
export const overridesExact = (overrides: readonly Override[]): boolean => overrides.every((o) => isExactBits(o.allow) && isExactBits(o.deny));

/** Overrides of "@everyone" (the space's id) and of roles that still exist; a deleted role's is dropped. */
export function liveOverrides(overrides: readonly Override[], space: SpaceLike): Override[] {
  const roles = new Set([space.id, ...(space.roles ?? []).map((r) => r.id)]);
  return overrides.filter((o) => roles.has(o.roleId)).map(({ roleId, allow, deny }) => ({ roleId, allow, deny }));
}

function kindFields(form: ChannelForm, space: SpaceLike): Record<string, unknown> {
  const overrides = liveOverrides(form.overrides, space);
  if (form.type === 'text') return { slowmode: form.slowmode, icon: form.icon, overrides };
  if (form.type === 'voice') {
    return { mode: form.away ? 'away' : 'open', awayAfter: form.away ? form.awayAfter : 0, audio: form.audio, icon: form.icon, overrides };
  }
  return {};
}

export function createBody(form: ChannelForm, space: SpaceLike): Record<string, unknown> {
  const category = form.type === 'category';
  return {
    kind: form.type,
    name: form.name.trim(),
    topic: category ? '' : form.topic,
    userLimit: form.type === 'voice' ? form.userLimit : 0,
    ...(!category && form.parentId !== '' ? { parentId: form.parentId } : {}),
    ...kindFields(form, space),
  };
}

export function editBody(form: ChannelForm, space: SpaceLike): Record<string, unknown> {
  if (form.type === 'category') return { name: form.name.trim() };
  return {
    name: form.name.trim(),
    topic: form.topic,
    parentId: form.parentId === '' ? '0' : form.parentId,
    ...(form.type === 'voice' ? { userLimit: form.userLimit } : {}),
    ...kindFields(form, space),
  };
}

/** The capacity choices, with the channel's own value added when the list lacks it. */
export function userLimitChoices(choices: readonly number[], current: number): number[] {
  return choices.includes(current) ? [...choices] : [...choices, current].sort((a, b) => a - b);
}
