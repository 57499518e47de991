// The real program under an X display without RANDR (ctest runs this file through
// `scripts/with-services --no-randr`): the page's getDisplayMedia yields the screen itself, a video
// track of the display's size whose frames show the program's window on the screen.
import assert from 'node:assert/strict';
import { after, before, describe, test } from 'node:test';
import { startWithPage } from './lib/program.mjs';

const SCREEN = { width: 1920, height: 1080 };

// Page code: a muted video element playing the stream, once its first frame has a size.
const SHOW = `(async (stream) => {
  const video = document.createElement('video');
  video.muted = true;
  video.srcObject = stream;
  await video.play();
  for (let i = 0; i < 100 && video.videoWidth === 0; i++) await new Promise((r) => setTimeout(r, 50));
  return video;
})`;

describe('screen capture from the page', () => {
  let program;
  let page;

  before(async () => {
    ({ program, page } = await startWithPage({ args: ['--profile', 'capture-check'] }));
  });

  after(async () => {
    page?.close();
    await program?.stop();
  });

  // Runs as if the user had clicked: the engine asks for a gesture before it offers a capture.
  const clicked = async (expression) => {
    const result = await page.send('Runtime.evaluate', { expression, awaitPromise: true, returnByValue: true, userGesture: true });
    if (result.exceptionDetails) throw new Error(result.exceptionDetails.exception?.description ?? result.exceptionDetails.text);
    return result.result.value;
  };

  // The share's own request (its presets as the picker gets them): the engine keeps to the size.
  const request = (width, height) => JSON.stringify({
    video: { frameRate: { ideal: 30, max: 30 }, width: { max: width }, height: { max: height }, displaySurface: 'monitor' },
    audio: false,
    selfBrowserSurface: 'exclude',
    surfaceSwitching: 'exclude',
  });

  test('getDisplayMedia gives a video track of the screen with a real picture', async () => {
    const seen = await clicked(`(async () => {
      const stream = await navigator.mediaDevices.getDisplayMedia(${request(SCREEN.width, SCREEN.height)});
      const [track] = stream.getVideoTracks();
      const video = await ${SHOW}(stream);
      // Two frames apart, so the picture is a captured one and not the first blank frame.
      await new Promise((r) => setTimeout(r, 500));
      const canvas = document.createElement('canvas');
      canvas.width = video.videoWidth;
      canvas.height = video.videoHeight;
      const context = canvas.getContext('2d', { willReadFrequently: true });
      context.drawImage(video, 0, 0);
      const pixels = context.getImageData(0, 0, canvas.width, canvas.height).data;
      const colours = new Set();
      for (let i = 0; i < pixels.length && colours.size < 64; i += 4 * 997) colours.add((pixels[i] << 16) | (pixels[i + 1] << 8) | pixels[i + 2]);
      const settings = track.getSettings();
      const result = { width: settings.width, height: settings.height, frame: [video.videoWidth, video.videoHeight],
                       surface: settings.displaySurface ?? null, label: track.label, live: track.readyState, colours: colours.size };
      track.stop();
      return result;
    })()`);
    assert.deepEqual([seen.width, seen.height], [SCREEN.width, SCREEN.height]);
    assert.deepEqual(seen.frame, [SCREEN.width, SCREEN.height]);
    assert.equal(seen.live, 'live');
    // The engine has no picker: it shares the whole screen, and says so in the display surface
    // setting and the label, which is what the share dialog then names.
    assert.equal(seen.surface, 'monitor');
    assert.match(seen.label, /^screen:/);
    assert.ok(seen.colours > 2, `the captured picture is not uniform (${seen.colours} colours)`);
  });

  test('a 720p share of the 1080p screen is scaled down to 1280 × 720', async () => {
    const size = await clicked(`(async () => {
      const stream = await navigator.mediaDevices.getDisplayMedia(${request(1280, 720)});
      const [track] = stream.getVideoTracks();
      const video = await ${SHOW}(stream);
      const result = [video.videoWidth, video.videoHeight, track.getSettings().frameRate];
      track.stop();
      return result;
    })()`);
    assert.deepEqual(size.slice(0, 2), [1280, 720]);
    assert.ok(size[2] <= 30, `frame rate ${size[2]}`);
  });
});
