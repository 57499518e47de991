// The media tests' page: the voice harness built with the front end's own build settings, served
// from 127.0.0.1, and Chromium instances whose fake microphone plays a tone of their own.
import { mkdtempSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { dirname, join, resolve } from 'node:path';
import { fileURLToPath } from 'node:url';
import { chromium } from 'playwright-core';
import { build } from 'vite';
import { serveFolder } from '../../e2e/lib/site.mjs';
import { toneWavBytes } from '../../../testing/program/lib/tone.mjs';

const here = dirname(fileURLToPath(import.meta.url));
const web = resolve(here, '../..');

/** Builds the harness page into a fresh folder and returns it. */
export async function buildHarness() {
  const outDir = mkdtempSync(join(tmpdir(), 'qm-voice-harness-'));
  await build({
    configFile: join(web, 'vite.config.ts'),
    root: join(here, '../harness'),
    logLevel: 'warn',
    // The harness bundles the media SDK whole; its size is no concern of a test page.
    build: { outDir, emptyOutDir: true, chunkSizeWarningLimit: 4096, rollupOptions: { input: join(here, '../harness/index.html') } },
  });
  return outDir;
}

/** A mono 48 kHz WAV file of a sine at `frequency`, `seconds` long, at half scale. */
export function toneWav(frequency, seconds = 60) {
  const file = join(mkdtempSync(join(tmpdir(), 'qm-tone-')), `tone-${frequency}.wav`);
  writeFileSync(file, toneWavBytes(frequency, seconds));
  return file;
}

/** A Chromium whose microphone plays `wav`, allowed to use loopback addresses for WebRTC. */
export function launchWithMicrophone(wav) {
  return chromium.launch({
    executablePath: '/usr/bin/chromium',
    args: [
      '--headless',
      '--no-sandbox',
      '--disable-gpu',
      '--no-first-run',
      '--disable-background-networking',
      '--disable-component-update',
      '--disable-sync',
      '--use-fake-ui-for-media-stream',
      '--use-fake-device-for-media-stream',
      `--use-file-for-fake-audio-capture=${wav}`,
      '--autoplay-policy=no-user-gesture-required',
      '--allow-loopback-in-peer-connection',
      '--disable-features=WebRtcHideLocalIpsWithMdns',
    ],
  });
}

export { serveFolder };

/** The page joins with `options`; a join that has not ended after `ms` fails, naming where it stopped. */
export async function joinWithin(tab, name, options, ms = 60_000) {
  let timer;
  const stuck = new Promise((_, fail) => {
    timer = setTimeout(async () => {
      // A page whose script thread is stuck answers nothing: the step is read with a limit too.
      const quiet = new Promise((done) => setTimeout(() => done('no answer from the page'), 5000));
      const step = await Promise.race([tab.evaluate(() => window.voiceCheck.step()).catch(() => 'unknown'), quiet]);
      fail(new Error(`the join of ${name} stopped at: ${step}`));
    }, ms);
  });
  try {
    return await Promise.race([tab.evaluate((o) => window.voiceCheck.join(o), options), stuck]);
  } finally {
    clearTimeout(timer);
  }
}
