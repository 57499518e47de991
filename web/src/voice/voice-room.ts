// The room's side of the voice session: the events it listens to, the microphone subscriptions the
// page chooses itself, the audio elements that play them, the volumes and who speaks.
import type { Participant, RemoteParticipant, RemoteTrack, RemoteTrackPublication, Room, TrackPublication } from 'livekit-client';
import type { VoiceSdk, VoiceSession } from './voice-session.svelte';

const isMicrophone = (sdk: VoiceSdk, publication: TrackPublication) => publication.source === sdk.Track.Source.Microphone;

function subscribeMicrophone(sdk: VoiceSdk, participant: RemoteParticipant): void {
  for (const publication of participant.trackPublications.values()) {
    if (isMicrophone(sdk, publication) && !publication.isSubscribed) publication.setSubscribed(true);
  }
}

/** Subscribes to the microphone of everyone already in the room. */
export function subscribeMicrophones(session: VoiceSession, sdk: VoiceSdk): void {
  for (const participant of session.room?.remoteParticipants.values() ?? []) subscribeMicrophone(sdk, participant);
}

function attach(session: VoiceSession, track: RemoteTrack, publication: RemoteTrackPublication, participant: RemoteParticipant): void {
  if (track.kind !== 'audio' || !track.sid) return;
  if (!session.guard.allows(session.encrypted, participant.identity, publication)) {
    // Not played: the member shows as not heard rather than as speaking.
    session.unencrypted = { ...session.unencrypted, [participant.identity]: true };
    refreshSpeaking(session);
    return;
  }
  const element = track.attach();
  session.audio.set(track.sid, element);
  applyVolumes(session);
}

function detach(session: VoiceSession, track: RemoteTrack): void {
  const element = track.sid ? session.audio.get(track.sid) : undefined;
  if (!element || !track.sid) return;
  session.audio.delete(track.sid);
  try {
    track.detach(element);
    element.remove();
  } catch {
    // An element the engine already dropped.
  }
}

/** Detaches and removes every audio element. */
export function dropAudio(session: VoiceSession): void {
  for (const element of session.audio.values()) {
    try {
      element.srcObject = null;
      element.remove();
    } catch {
      // Nothing more to release.
    }
  }
  session.audio.clear();
}

/** Microphone and stream volumes of every remote participant, from the settings and the deafen flag. */
export function applyVolumes(session: VoiceSession): void {
  const room = session.room;
  const sdk = session.sdk;
  if (!room || !sdk) return;
  const settings = session.deps.settings();
  const master = settings.audio.outputVolume / 100;
  const deafened = session.self.deafened;
  for (const participant of room.remoteParticipants.values()) {
    const id = participant.identity;
    const mic = deafened || settings.localMutes[id] ? 0 : (session.userVolume(id) / 100) * master;
    const stream = deafened ? 0 : ((settings.streamVolumes[id] ?? 100) / 100) * master;
    participant.setVolume(mic, sdk.Track.Source.Microphone);
    participant.setVolume(stream, sdk.Track.Source.ScreenShareAudio);
  }
}

/** Who speaks now: the own flag and the room's active speakers; nothing while the page is hidden. */
export function refreshSpeaking(session: VoiceSession, speakers?: Participant[]): void {
  if (session.deps.doc.hidden) return;
  const room = session.room;
  const ownId = room?.localParticipant.identity ?? session.deps.store.me?.id;
  const next: Record<string, true> = {};
  if (session.ownSpeaking && ownId) next[ownId] = true;
  for (const participant of speakers ?? room?.activeSpeakers ?? []) {
    if (participant.identity !== ownId && !session.unencrypted[participant.identity]) next[participant.identity] = true;
  }
  session.speaking = next;
}

function disconnected(session: VoiceSession, sdk: VoiceSdk, reason: number | undefined): void {
  const { DisconnectReason } = sdk;
  session.step('disconnected', { reason: reason === undefined ? null : (DisconnectReason[reason] ?? reason) });
  if (reason === DisconnectReason.CLIENT_INITIATED || session.channelId === null || session.status === 'idle') return;
  if (reason === DisconnectReason.PARTICIPANT_REMOVED) session.removed('voice.removed');
  else if (reason === DisconnectReason.DUPLICATE_IDENTITY) session.removed('voice.otherDevice');
  else session.connectionLost();
}

/** Listens to the room's events; the room's own listeners go with it at teardown. */
export function wireRoom(session: VoiceSession, room: Room, sdk: VoiceSdk): void {
  const E = sdk.RoomEvent;
  const mine = () => session.room === room;
  room
    .on(E.ParticipantConnected, (participant) => {
      subscribeMicrophone(sdk, participant);
      session.deps.play('peerJoin');
    })
    .on(E.ParticipantDisconnected, (participant) => {
      const { [participant.identity]: _speaking, ...speaking } = session.speaking;
      const { [participant.identity]: _quality, ...quality } = session.quality;
      const { [participant.identity]: _clear, ...unencrypted } = session.unencrypted;
      session.speaking = speaking;
      session.quality = quality;
      session.unencrypted = unencrypted;
      session.health.peerFine(participant.identity);
      session.deps.play('peerLeave');
    })
    .on(E.TrackPublished, (publication) => {
      if (isMicrophone(sdk, publication)) publication.setSubscribed(true);
    })
    .on(E.TrackSubscribed, (track, publication, participant) => attach(session, track, publication, participant))
    .on(E.TrackUnsubscribed, (track) => detach(session, track))
    .on(E.ActiveSpeakersChanged, (speakers) => refreshSpeaking(session, speakers))
    .on(E.ConnectionQualityChanged, (quality, participant) => {
      session.quality = { ...session.quality, [participant.identity]: quality };
    })
    .on(E.Reconnecting, () => reconnecting(session, true))
    .on(E.SignalReconnecting, () => reconnecting(session, false))
    .on(E.Reconnected, () => {
      if (!mine()) return;
      session.step('reconnected');
      session.status = 'connected';
      session.sendState();
    })
    .on(E.AudioPlaybackStatusChanged, (allowed: boolean) => {
      session.playbackBlocked = !allowed;
      session.step('playback', { allowed });
      if (!allowed) session.health.armAudioUnlock();
    })
    .on(E.ParticipantPermissionsChanged, (_before, participant) => {
      if (participant === room.localParticipant) void session.publishMicrophone().catch(() => {});
    })
    .on(E.ParticipantEncryptionStatusChanged, (enabled, participant) => {
      if (mine() && participant === room.localParticipant) session.encrypted = enabled;
    })
    .on(E.EncryptionError, (error, participant) => {
      const kind = cryptorReason(error, sdk.CryptorErrorReason);
      const peer = participant?.identity ?? null;
      const report = () => {
        session.step('encryption_error', { kind, peer, epoch: session.epoch });
        if (session.deps.now() - session.connectedAt > 3000 && session.status === 'connected') void session.health.heal('encryption_error', peer);
      };
      // Frames at a slot without a key: after a rotation, a member who already holds the new key
      // encrypts with it before it is set here. Expected; the key comes moments later.
      if (kind === sdk.CryptorErrorReason[sdk.CryptorErrorReason.MissingKey]) session.health.awaitKey(peer, report);
      else report();
    })
    .on(E.Disconnected, (reason) => {
      if (mine()) disconnected(session, sdk, reason);
    });
}

/**
 * The name of a frame-encryption error's reason ("MissingKey", "InvalidKey" …), or null. The
 * encryption worker's errors reach the page as plain errors whose message begins with that name.
 */
export function cryptorReason(error: unknown, reasons: Record<number, string>): string | null {
  const reason = (error as { reason?: unknown } | null)?.reason;
  if (typeof reason === 'number') return reasons[reason] ?? null;
  const named = /^(\w+): /.exec(String((error as { message?: unknown } | null)?.message ?? ''))?.[1];
  return named !== undefined && Object.values(reasons).includes(named) ? named : null;
}

function reconnecting(session: VoiceSession, media: boolean): void {
  session.step('reconnecting', { media });
  session.status = 'reconnecting';
}
