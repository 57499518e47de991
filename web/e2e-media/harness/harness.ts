// A page made of the front end's own voice modules, for the media tests: it signs in to the chat
// server double with a device key of its own, obtains the room key only through the envelope
// exchange, joins the room on the real media server with encryption on, publishes its microphone
// through the microphone pipeline and measures what it hears from each other participant.
import { AudioPresets, Room, RoomEvent, Track, type RemoteParticipant, type RemoteTrack } from 'livekit-client';
import { RestClient } from '../../src/core/rest';
import { DEFAULT_AUDIO } from '../../src/core/settings-check';
import { e2eeWorker } from '../../src/voice/e2ee-worker';
import { EncryptionGuard } from '../../src/voice/encryption-guard';
import { EpochKeyProvider } from '../../src/voice/epoch-key-provider';
import { MicPipeline } from '../../src/voice/mic-pipeline';
import { CallOutput } from '../../src/voice/output-route';
import { micPublishOptions } from '../../src/voice/voice-rules';
import gateUrl from '../../src/voice/mic.worklet.ts?worker&url';
import { createRnnoiseNode } from '../../src/voice/rnnoise';
import { sodiumDevice } from '../../test-support/sodium-device';
import './stream-audio-check';
import './share-check';
import { followStreams, forgetStreams } from './stream-view-check';
import { meterTone } from './tone-meter';

interface Heard {
  peakHz: number;
  peakDb: number;
  rms: number;
  encrypted: boolean;
}

interface CheckOptions {
  server: string;
  username: string;
  password: string;
  channelId: string;
  wrongKey?: boolean;
  /** Joins and publishes without encryption. */
  inClear?: boolean;
  /** Joins without a microphone (a sharer on a machine that has none). */
  noMicrophone?: boolean;
  /**
   * A member that does the program's audio work and nothing more, for comparing engines: the
   * program's room options and microphone settings and publication, remote audio only played.
   */
  asProgram?: boolean;
}


const heard: Record<string, Heard> = {};
const errors: string[] = [];
let room: Room | null = null;
// The program's own mix context of the room, for a member that does the program's audio work.
let output: CallOutput | null = null;
let microphone: MicPipeline | null = null;
let meters: ReturnType<typeof setInterval>[] = [];
let measuring: AudioContext | null = null;
const guard = new EncryptionGuard((line) => refusals.push(line));
const refusals: string[] = [];

async function signIn(rest: RestClient, options: CheckOptions, publicKey: string) {
  rest.base = options.server;
  const login = await rest.login<{ token: string; user: { id: string } }>({ username: options.username, password: options.password, deviceName: options.username, devicePublicKey: publicKey });
  rest.token = login.token;
  return login;
}

// The gateway of the last join, for the voice state this page tells the server.
let socket: WebSocket | null = null;

function gateway(server: string, token: string, handle: (op: string, d: unknown) => void): Promise<void> {
  const ws = new WebSocket(`${server.replace(/^http/, 'ws')}/ws`);
  socket = ws;
  return new Promise((ready, fail) => {
    ws.onerror = () => fail(new Error('the gateway socket failed'));
    ws.onclose = (event) => fail(new Error(`the gateway closed with ${event.code}`));
    ws.onopen = () => ws.send(JSON.stringify({ op: 'identify', d: { token, protocolVersion: 1 } }));
    ws.onmessage = (event) => {
      const { op, d } = JSON.parse(String(event.data));
      handle(op, d);
      if (op === 'ready') ready();
    };
  });
}

// What is heard of a remote microphone. A member who left and joined again is another participant:
// the meter of the one who left (whose receiver the engine may hand on) no longer counts.
function measure(track: RemoteTrack, participant: RemoteParticipant, context: AudioContext): void {
  meters.push(meterTone(track, context, (reading) => {
    if (room?.remoteParticipants.get(participant.identity) === participant) heard[participant.identity] = { ...reading, encrypted: participant.isEncrypted };
  }));
}

// Where a join is, so that a test that gives up can say where it stopped.
let step = 'idle';
const at = <T>(name: string, work: Promise<T>): Promise<T> => {
  step = name;
  return work;
};

async function join(options: CheckOptions): Promise<{ identity: string; epoch: number }> {
  const device = await at('device key', sodiumDevice());
  const rest = new RestClient();
  const login = await at('sign-in', signIn(rest, options, device.publicKey));
  const keys = device.manager(rest, options.server, login.user.id);
  await at('gateway', gateway(options.server, login.token, (op, d) => keys.handle(op, d)));
  const admission = await at('voice join', rest.post<{ livekitUrl: string; token: string; e2ee: { containerId: string; epoch: number } }>('/voice/join', { channelId: options.channelId }));
  const { containerId, epoch } = admission.e2ee;
  const key = options.wrongKey ? crypto.getRandomValues(new Uint8Array(32)) : await at('room key', keys.key(containerId, epoch));
  const keyProvider = new EpochKeyProvider();
  await keyProvider.setEpochKey(key, epoch);

  measuring ??= new AudioContext();
  const context = measuring;
  await at('audio context', context.resume());
  guard.reset();
  output = options.asProgram ? new CallOutput() : null;
  const programOptions = output ? { adaptiveStream: true, dynacast: true, webAudioMix: output.webAudioMix } : {};
  const joined = new Room({ ...programOptions, ...(options.inClear ? {} : { e2ee: { keyProvider, worker: e2eeWorker() } }) });
  room = joined;
  joined.on(RoomEvent.TrackSubscribed, (track, publication, participant) => {
    // A stream's sound is measured with its picture, apart from the microphone.
    if (track.kind !== Track.Kind.Audio || publication.source === Track.Source.ScreenShareAudio) return;
    if (!guard.allows(joined.isE2EEEnabled, participant.identity, publication)) return;
    if (options.asProgram) track.attach();
    else measure(track, participant, context);
  });
  joined.on(RoomEvent.ParticipantDisconnected, (participant) => delete heard[participant.identity]);
  followStreams(joined, context);
  room.on(RoomEvent.EncryptionError, (error) => {
    if (errors.length < 5) errors.push(String((error as Error)?.message ?? error));
  });
  if (!options.inClear) await at('encryption', room.setE2EEEnabled(true));
  await at('media server', room.connect(admission.livekitUrl, admission.token, { autoSubscribe: true, rtcConfig: { iceServers: [] } }));
  if (options.noMicrophone) {
    step = 'joined';
    return { identity: login.user.id, epoch };
  }
  // The fake capture device plays this browser's tone; nothing may change it on the way.
  const untouched = { mode: 'open', noise: 'off', echoCancellation: false, autoGainControl: false } as const;
  microphone = await at('microphone', MicPipeline.create({ ...DEFAULT_AUDIO, ...(options.asProgram ? {} : untouched) }));
  const publication = options.asProgram ? micPublishOptions('speech', AudioPresets) : {};
  await at('publish', room.localParticipant.publishTrack(microphone.track, { ...publication, source: Track.Source.Microphone }));
  step = 'joined';
  return { identity: login.user.id, epoch };
}

/** Leaves the room and forgets what was heard. */
async function leave(): Promise<void> {
  meters.forEach(clearInterval);
  meters = [];
  await room?.disconnect();
  microphone?.close();
  output?.close();
  output = null;
  room = null;
  microphone = null;
  for (const identity of Object.keys(heard)) delete heard[identity];
  forgetStreams();
  document.querySelectorAll('audio').forEach((element) => element.remove());
}

const RATE = 48000;

// Deterministic white noise, so that every run renders the same input.
function noise(samples: number, amplitude: number): Float32Array {
  let seed = 12345;
  return Float32Array.from({ length: samples }, () => {
    seed = (seed * 1103515245 + 12345) >>> 0;
    return amplitude * ((seed / 2 ** 32) * 2 - 1);
  });
}

const rmsOf = (data: Float32Array, from: number, to: number) => {
  let sum = 0;
  for (let i = from; i < to; i++) sum += data[i] * data[i];
  return Math.sqrt(sum / Math.max(1, to - from));
};

/** RMS per 10 ms of the gate's output, rendered once: a 440 Hz tone for `toneS`, then the same tone 40 dB lower. */
async function renderGate(settings: Record<string, unknown>, toneS: number, totalS: number): Promise<number[]> {
  const context = new OfflineAudioContext(1, RATE * totalS, RATE);
  await context.audioWorklet.addModule(gateUrl);
  const input = context.createBuffer(1, RATE * totalS, RATE);
  const data = input.getChannelData(0);
  for (let i = 0; i < RATE * totalS; i++) data[i] = (i < RATE * toneS ? 0.3 : 0.003) * Math.sin((2 * Math.PI * 440 * i) / RATE);
  const source = context.createBufferSource();
  source.buffer = input;
  // As construction options: a message could reach the worklet only after rendering began.
  const gate = new AudioWorkletNode(context, 'qm-mic-gate', { numberOfInputs: 1, numberOfOutputs: 1, outputChannelCount: [1], processorOptions: settings });
  source.connect(gate).connect(context.destination);
  source.start();
  const out = (await context.startRendering()).getChannelData(0);
  const step = RATE / 100;
  return Array.from({ length: totalS * 100 }, (_, i) => rmsOf(out, i * step, (i + 1) * step));
}

/** The input and output RMS of white noise through the RNNoise node, after its first half second. */
async function rnnoiseOnNoise(amplitude = 0.3, seconds = 2): Promise<{ input: number; output: number }> {
  const context = new OfflineAudioContext(1, RATE * seconds, RATE);
  const node = await createRnnoiseNode(context as unknown as AudioContext);
  const buffer = context.createBuffer(1, RATE * seconds, RATE);
  buffer.copyToChannel(noise(RATE * seconds, amplitude), 0);
  const source = context.createBufferSource();
  source.buffer = buffer;
  source.connect(node).connect(context.destination);
  source.start();
  const out = (await context.startRendering()).getChannelData(0);
  return { input: rmsOf(buffer.getChannelData(0), RATE / 2, RATE * seconds), output: rmsOf(out, RATE / 2, RATE * seconds) };
}

declare global {
  interface Window {
    voiceCheck: { step: () => string; join: typeof join; leave: typeof leave; renderGate: typeof renderGate; rnnoiseOnNoise: typeof rnnoiseOnNoise; heard: () => Record<string, Heard>; routeOutput: typeof routeOutput; room: () => Room | null; setVoiceState: (state: Record<string, unknown>) => void; publications: () => Record<string, string[]>; errors: () => string[]; refusals: () => string[]; encrypted: () => boolean };
  }
}

// Who publishes what, as this page sees the room: for a test that gives up, to say where it stopped.
const publications = () =>
  Object.fromEntries([...(room?.remoteParticipants.values() ?? [])].map((p) => [p.identity, [...p.trackPublications.values()].map((t) => `${t.source}:${t.isSubscribed ? 'subscribed' : 'not subscribed'}`)]));

/** Routes a program-like member's sound to `deviceId`, as the program does; where it plays then. */
async function routeOutput(deviceId: string): Promise<{ routed: boolean; sink: unknown; state: string | null; mixed: boolean }> {
  const routed = room && output ? await output.route(room, deviceId) : false;
  // The engine suspends a context while it moves it to another device, and resumes it itself.
  const context = output?.context;
  if (context && context.state === 'suspended') {
    await new Promise<void>((done) => {
      const timer = setTimeout(done, 3000);
      context.addEventListener('statechange', () => context.state === 'running' && (clearTimeout(timer), done()));
    });
  }
  // The remote microphones play through that context (the media SDK keeps it on each audio track).
  const tracks = [...(room?.remoteParticipants.values() ?? [])].flatMap((p) => [...p.audioTrackPublications.values()].map((t) => t.track));
  const mixed = tracks.length > 0 && tracks.every((t) => (t as unknown as { audioContext?: unknown })?.audioContext === context);
  return { routed, sink: context?.sinkId ?? null, state: context?.state ?? null, mixed };
}

/** Tells the server this page's voice state (for example that it streams). */
const setVoiceState = (state: Record<string, unknown>) => socket?.send(JSON.stringify({ op: 'voice_state_set', d: state }));

window.voiceCheck = { step: () => step, room: () => room, routeOutput, publications, setVoiceState, join, leave, renderGate, rnnoiseOnNoise, heard: () => structuredClone(heard), errors: () => [...errors], refusals: () => [...refusals], encrypted: () => room?.isE2EEEnabled ?? false };
