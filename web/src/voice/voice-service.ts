// The page's one voice session, built on the real REST client, key manager, microphone, native
// commands and store, and put in place of the voice seams of the channel list, the user panel and
// the tray when the root mounts.
import { listen, NativeBridge } from '../core/bridge';
import { forwardLog } from '../core/log-forwarder';
import { rest } from '../core/rest';
import { saveSettings, settings } from '../core/settings.svelte';
import { inShell } from '../core/shell';
import { store } from '../core/store.svelte';
import { hasText, translate } from '../core/strings/i18n.svelte';
import { showNotice, type NoticeKind } from '../layout/notices.svelte';
import { idleState, useTrayVoice } from '../layout/tray-sync.svelte';
import { voiceLink } from '../nav/voice-seam';
import { useCallVoice } from './call-voice';
import { mediaKeys } from './media-key-service';
import { MicPipeline } from './mic-pipeline';
import { usePanelVoice } from './panel-voice.svelte';
import { selfVoice } from './self-voice.svelte';
import { playSound } from './sounds';
import { VoiceSession } from './voice-session.svelte';

// Notices that report what happened rather than a failure.
const INFO_KEYS = new Set(['voice.micLost', 'voice.outputLost', 'voice.otherDevice', 'voice.removed', 'rules.movedAway', 'stream.audioEnded']);

export const voice: VoiceSession = new VoiceSession({
  store,
  post: (path, body) => rest.post(path, body),
  keys: mediaKeys,
  loadSdk: () => import('./voice-sdk'),
  openMic: (options) => MicPipeline.create(options),
  inShell,
  native: {
    inputStart: (config) => NativeBridge.inputStart({ ...config }),
    inputStop: () => NativeBridge.inputStop(),
    inputRecord: () => NativeBridge.inputRecord(),
    memoryTrim: () => NativeBridge.memoryTrim(),
    idleSeconds: () => NativeBridge.idleSeconds(),
    listenInput: (handler) => listen('input', handler),
  },
  settings: () => settings,
  saveSettings,
  play: (cue) => {
    try {
      playSound(cue);
    } catch {
      // No audio output: a cue is never worth failing a mute for.
    }
  },
  notice: (key, params, ms) => {
    const kind: NoticeKind = INFO_KEYS.has(key) ? 'info' : 'error';
    showNotice(translate(key, params), kind, ms);
  },
  hasText,
  log: (line) => {
    console.info(line);
    forwardLog('info', line);
  },
  now: Date.now,
  doc: document,
  win: window,
  live: (): boolean => voice.share.own !== null,
});

let started = false;

/** Puts the session behind the page's voice seams; once per page. */
export function startVoice(): void {
  if (started) return;
  started = true;
  // A hook left running by an earlier page load would still answer keys nobody listens to.
  if (inShell) NativeBridge.inputStop().catch(() => {});
  Object.assign(voiceLink, {
    join: (channelId: string) => void voice.join(channelId),
    speaking: (userId: string) => voice.speaking[userId] === true,
    undecryptable: (userId: string) => voice.undecryptable[userId] === true,
    unencrypted: (userId: string) => voice.unencrypted[userId] === true,
    callChannel: () => (voice.status === 'connected' || voice.status === 'reconnecting' ? voice.channelId : null),
    clearAutoIdle: () => {
      idleState.autoIdle = false;
      selfVoice.autoIdle = false;
    },
    muted: () => selfVoice.muted,
    deafened: () => selfVoice.deafened,
    toggleMute: () => voice.toggleMute(),
    toggleDeafen: () => voice.toggleDeafen(),
    volumesChanged: () => voice.volumesChanged(),
    watch: (userId: string) => voice.share.watchOrOpen(userId),
    stopWatching: (userId: string) => voice.share.unwatch(userId),
    openStreamView: () => voice.share.open(),
    closeStreamView: () => voice.share.close(),
  });
  useCallVoice({
    channelId: () => voice.channelId,
    connected: () => voice.status === 'connected',
    sharingScreen: () => voice.share.own?.surface === 'monitor',
    join: async (channelId) => {
      await voice.join(channelId);
      return voice.channelId === channelId;
    },
    leave: () => voice.leave(),
  });
  usePanelVoice(voice);
  useTrayVoice({
    get muted() {
      return selfVoice.muted;
    },
    get deafened() {
      return selfVoice.deafened;
    },
    get inCall() {
      return voice.inCall;
    },
    get channelId() {
      return voice.channelId;
    },
    toggleMute: () => voice.toggleMute(),
    toggleDeafen: () => voice.toggleDeafen(),
    join: (channelId) => void voice.join(channelId),
    leave: () => voice.leave(),
  });
}
