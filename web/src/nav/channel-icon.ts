// Channel icons: the catalogue a channel's own icon key picks from (one list per kind), and the icon
// the channel list draws for each kind of channel.
import type { Component } from 'svelte';
import AtSign from '@lucide/svelte/icons/at-sign';
import BookOpen from '@lucide/svelte/icons/book-open';
import Bot from '@lucide/svelte/icons/bot';
import Briefcase from '@lucide/svelte/icons/briefcase';
import Calendar from '@lucide/svelte/icons/calendar';
import Code from '@lucide/svelte/icons/code';
import Coffee from '@lucide/svelte/icons/coffee';
import Film from '@lucide/svelte/icons/film';
import Gamepad2 from '@lucide/svelte/icons/gamepad-2';
import Hash from '@lucide/svelte/icons/hash';
import Headphones from '@lucide/svelte/icons/headphones';
import Image from '@lucide/svelte/icons/image';
import Info from '@lucide/svelte/icons/info';
import Lightbulb from '@lucide/svelte/icons/lightbulb';
import Link from '@lucide/svelte/icons/link';
import Megaphone from '@lucide/svelte/icons/megaphone';
import MessageCircle from '@lucide/svelte/icons/message-circle';
import Mic from '@lucide/svelte/icons/mic';
import MicVocal from '@lucide/svelte/icons/mic-vocal';
import Monitor from '@lucide/svelte/icons/monitor';
import Moon from '@lucide/svelte/icons/moon';
import Music from '@lucide/svelte/icons/music';
import Newspaper from '@lucide/svelte/icons/newspaper';
import PartyPopper from '@lucide/svelte/icons/party-popper';
import Radio from '@lucide/svelte/icons/radio';
import Shield from '@lucide/svelte/icons/shield';
import Star from '@lucide/svelte/icons/star';
import Tv from '@lucide/svelte/icons/tv';
import Users from '@lucide/svelte/icons/users';
import Volume2 from '@lucide/svelte/icons/volume-2';
import { everyoneDenies, PERM, type ChannelLike } from '../chat/channelRules';
import type { ChannelIcon } from '../chat/spaceRules';
import { hasOwn, type Channel } from '../core/store-types';

export type IconComponent = Component<{ size?: number | string; strokeWidth?: number | string }>;

const TEXT_ICONS: Record<string, IconComponent> = {
  megaphone: Megaphone,
  'message-circle': MessageCircle,
  'book-open': BookOpen,
  code: Code,
  image: Image,
  link: Link,
  lightbulb: Lightbulb,
  calendar: Calendar,
  star: Star,
  info: Info,
  'gamepad-2': Gamepad2,
  music: Music,
  shield: Shield,
  coffee: Coffee,
  bot: Bot,
  newspaper: Newspaper,
};

const VOICE_ICONS: Record<string, IconComponent> = {
  mic: Mic,
  headphones: Headphones,
  'gamepad-2': Gamepad2,
  music: Music,
  radio: Radio,
  coffee: Coffee,
  users: Users,
  monitor: Monitor,
  tv: Tv,
  star: Star,
  briefcase: Briefcase,
  'book-open': BookOpen,
  code: Code,
  'party-popper': PartyPopper,
  film: Film,
  bot: Bot,
};

/** The icon for a channel's own key when the kind's list has it, else the kind's default. */
export function channelIcon(kind: string, key: unknown): IconComponent {
  const list = kind === 'voice' ? VOICE_ICONS : TEXT_ICONS;
  if (typeof key === 'string' && hasOwn(list, key)) return list[key];
  return kind === 'voice' ? Volume2 : Hash;
}

const KIND_ICONS: Record<Exclude<ChannelIcon, 'custom'>, IconComponent> = {
  away: Moon,
  stage: MicVocal,
  speaker: Volume2,
  readOnly: Megaphone,
  hash: Hash,
};

/** The icon the channel list draws for the marker kind of a channel. */
export function entryIcon(icon: ChannelIcon | undefined, kind: string, key: unknown): IconComponent {
  if (icon === 'custom') return channelIcon(kind, key);
  return KIND_ICONS[icon ?? (kind === 'voice' ? 'speaker' : 'hash')];
}

/** The icon keys a kind offers, in the editor's order (the default, empty key, comes before them). */
export function iconKeys(kind: string): string[] {
  return Object.keys(kind === 'voice' ? VOICE_ICONS : TEXT_ICONS);
}

/** The title bar's icon: an at-sign for direct chats, people for groups, the channel's own icon, read-only, or the hash sign. */
export function titleIcon(channel: Channel, direct: boolean): IconComponent {
  if (direct) return channel.kind === 'group_dm' ? Users : AtSign;
  if (typeof channel.icon === 'string' && channel.icon !== '') return channelIcon(channel.kind, channel.icon);
  return everyoneDenies(channel as ChannelLike, PERM.send) ? Megaphone : Hash;
}
