// What the call bar and the incoming-call cards show, worked out from the stores.
import type { AppStore } from '../core/store.svelte';
import { own, type VoiceState } from '../core/store-types';
import { myCallChannel, type CallVoice } from './call-voice';
import type { Ring } from './call-types';

export interface CallView {
  incoming: Record<string, Ring>;
  outgoing: string | null;
}

export type CallBarAction = 'leave' | 'answer' | 'join';

export interface CallBarState {
  members: VoiceState[];
  label: 'call.incoming' | 'call.ringing' | 'call.inCall' | 'call.running';
  action: CallBarAction;
}

export interface IncomingCard {
  channelId: string;
  fromUserId: string;
  name: string;
}

/** The bar of a direct-message channel, or null while nobody is in its call and nothing rings. */
export function callBar(store: AppStore, calls: CallView, voice: CallVoice, channelId: string): CallBarState | null {
  const members = store.voiceMembers(channelId);
  const inCall = myCallChannel(store, voice) === channelId;
  const ringing = own(calls.incoming, channelId) !== undefined;
  if (members.length === 0 && !inCall && !ringing) return null;
  let label: CallBarState['label'] = 'call.running';
  if (ringing && !inCall) label = 'call.incoming';
  else if (calls.outgoing === channelId) label = 'call.ringing';
  else if (inCall) label = 'call.inCall';
  const action: CallBarAction = inCall ? 'leave' : ringing ? 'answer' : 'join';
  return { members, label, action };
}

/** One card per ring, except for the channel on screen, where the call bar answers it. */
export function incomingCards(store: AppStore, calls: CallView): IncomingCard[] {
  return Object.values(calls.incoming)
    .filter((ring) => ring.channelId !== store.channelId)
    .map((ring) => {
      const channel = own(store.channels, ring.channelId);
      const name = channel?.kind === 'group_dm' ? store.channelTitle(channel) : (store.user(ring.fromUserId)?.displayName ?? '?');
      return { channelId: ring.channelId, fromUserId: ring.fromUserId, name };
    });
}
