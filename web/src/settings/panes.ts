import type { Component } from 'svelte';
import type { TextKey } from '../core/strings/en';
import AppWindow from '@lucide/svelte/icons/app-window';
import AudioLines from '@lucide/svelte/icons/audio-lines';
import Bell from '@lucide/svelte/icons/bell';
import CircleUser from '@lucide/svelte/icons/circle-user';
import Gauge from '@lucide/svelte/icons/gauge';
import Hand from '@lucide/svelte/icons/hand';
import Info from '@lucide/svelte/icons/info';
import Keyboard from '@lucide/svelte/icons/keyboard';
import MonitorUp from '@lucide/svelte/icons/monitor-up';
import Palette from '@lucide/svelte/icons/palette';
import Server from '@lucide/svelte/icons/server';
import SquareTerminal from '@lucide/svelte/icons/square-terminal';

export type PaneId =
  | 'account'
  | 'audio'
  | 'streaming'
  | 'notifications'
  | 'agents'
  | 'shortcuts'
  | 'appearance'
  | 'privacy'
  | 'performance'
  | 'general'
  | 'server'
  | 'about';

export interface PaneInfo {
  id: PaneId;
  title: TextKey;
  icon: Component;
  colour: string;
}

export const PANES: readonly PaneInfo[] = [
  { id: 'account', title: 'settings.account', icon: CircleUser, colour: '#8E8E93' },
  { id: 'audio', title: 'settings.audio', icon: AudioLines, colour: '#FF375F' },
  { id: 'streaming', title: 'settings.streaming', icon: MonitorUp, colour: '#BF5AF2' },
  { id: 'notifications', title: 'settings.notifications', icon: Bell, colour: '#FF453A' },
  { id: 'agents', title: 'settings.agents', icon: SquareTerminal, colour: '#5E5CE6' },
  { id: 'shortcuts', title: 'settings.shortcuts', icon: Keyboard, colour: '#8E8E93' },
  { id: 'appearance', title: 'settings.appearance', icon: Palette, colour: '#0A84FF' },
  { id: 'privacy', title: 'settings.privacy', icon: Hand, colour: '#0A84FF' },
  { id: 'performance', title: 'settings.performance', icon: Gauge, colour: '#FF9F0A' },
  { id: 'general', title: 'settings.general', icon: AppWindow, colour: '#30D158' },
  { id: 'server', title: 'settings.server', icon: Server, colour: '#64D2FF' },
  { id: 'about', title: 'settings.about', icon: Info, colour: '#8E8E93' },
];

/** The panes the side column lists: the server pane only for server administrators. */
export function visiblePanes(isServerAdmin: boolean): readonly PaneInfo[] {
  return PANES.filter((pane) => pane.id !== 'server' || isServerAdmin);
}
