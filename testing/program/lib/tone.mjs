// A mono 48 kHz 16-bit WAV of a sine at half scale, for the checks that play a tone.
export const TONE_RATE = 48000;

export function toneWavBytes(frequency, seconds) {
  const samples = TONE_RATE * seconds;
  const data = Buffer.alloc(44 + samples * 2);
  data.write('RIFF', 0);
  data.writeUInt32LE(36 + samples * 2, 4);
  data.write('WAVEfmt ', 8);
  data.writeUInt32LE(16, 16);
  data.writeUInt16LE(1, 20);
  data.writeUInt16LE(1, 22);
  data.writeUInt32LE(TONE_RATE, 24);
  data.writeUInt32LE(TONE_RATE * 2, 28);
  data.writeUInt16LE(2, 32);
  data.writeUInt16LE(16, 34);
  data.write('data', 36);
  data.writeUInt32LE(samples * 2, 40);
  for (let i = 0; i < samples; i++) data.writeInt16LE(Math.round(16383 * Math.sin((2 * Math.PI * frequency * i) / TONE_RATE)), 44 + i * 2);
  return data;
}
