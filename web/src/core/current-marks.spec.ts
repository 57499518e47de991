import { afterEach, describe, expect, it } from 'vitest';
import { describeCurrent } from './current-marks';

// The DOM observer reports after a microtask.
const settled = () => new Promise((resolve) => setTimeout(resolve, 0));

describe('describeCurrent', () => {
  let stop = () => {};
  afterEach(() => {
    stop();
    document.body.innerHTML = '';
  });
  const el = (selector: string) => document.querySelector(selector)!;

  it('describes the current items, those there at the start and those that become current', async () => {
    document.body.innerHTML = '<button id="a" aria-current="page">a</button><button id="b">b</button>';
    stop = describeCurrent(document.body, () => 'current');
    expect(el('#a').getAttribute('aria-description')).toBe('current');
    el('#a').removeAttribute('aria-current');
    el('#b').setAttribute('aria-current', 'page');
    await settled();
    expect(el('#a').hasAttribute('aria-description')).toBe(false);
    expect(el('#b').getAttribute('aria-description')).toBe('current');
    el('#b').setAttribute('aria-current', 'false');
    await settled();
    expect(el('#b').hasAttribute('aria-description')).toBe(false);
  });

  it('describes items that arrive current, and leaves a description of their own alone', async () => {
    stop = describeCurrent(document.body, () => 'aktuell');
    document.body.innerHTML =
      '<nav><a id="a" aria-current="page">a</a><a id="b" aria-current="page" aria-description="mine">b</a><a id="c" aria-current="page" aria-describedby="x">c</a></nav>';
    await settled();
    expect(el('#a').getAttribute('aria-description')).toBe('aktuell');
    expect(el('#b').getAttribute('aria-description')).toBe('mine');
    expect(el('#c').hasAttribute('aria-description')).toBe(false);
    el('#b').removeAttribute('aria-current');
    await settled();
    expect(el('#b').getAttribute('aria-description')).toBe('mine');
  });
});
