import { afterEach, describe, expect, it } from 'vitest';
import { sayPolitely, watchLiveRegions } from './live-regions';

// The DOM observer reports after a microtask.
const settled = () => new Promise((resolve) => setTimeout(resolve, 0));

describe('watchLiveRegions', () => {
  let stop = () => {};
  afterEach(() => {
    stop();
    document.body.innerHTML = '';
  });

  async function said(html: string, change: () => void): Promise<[string, boolean][]> {
    document.body.innerHTML = html;
    const out: [string, boolean][] = [];
    stop = watchLiveRegions(document.body, (text, assertive) => out.push([text, assertive]));
    change();
    await settled();
    return out;
  }
  const el = (selector: string) => document.querySelector(selector)!;
  const add = (selector: string, text: string, tag = 'span') => {
    const node = document.createElement(tag);
    node.textContent = text;
    el(selector).append(node);
  };

  it('says what is added to a polite region, not the rest of it', async () => {
    expect(await said('<div id="r" aria-live="polite"><span>old</span></div>', () => add('#r', '  Bob   is typing… '))).toEqual([
      ['Bob is typing…', false],
    ]);
  });

  it('says the whole text of a status region and of an alert, which is assertive', async () => {
    expect(await said('<p id="s" role="status">Saved</p>', () => (el('#s').textContent = 'Saved as photo.png in Downloads'))).toEqual([
      ['Saved as photo.png in Downloads', false],
    ]);
    stop();
    expect(await said('<div id="a" role="alert"></div>', () => add('#a', 'Connection lost'))).toEqual([['Connection lost', true]]);
  });

  it('says a status region that appears with its text already in it', async () => {
    expect(await said('<div id="host"></div>', () => add('#host', 'Friend request sent to carol.', 'p'))).toEqual([]);
    stop();
    const appear = () => {
      const p = document.createElement('p');
      p.setAttribute('role', 'status');
      p.textContent = 'Friend request sent to carol.';
      el('#host').append(p);
    };
    expect(await said('<div id="host"></div>', appear)).toEqual([['Friend request sent to carol.', false]]);
  });

  it('says nothing outside live regions, in regions turned off, hidden or inert, or when only emptied', async () => {
    const html = `<div id="plain"></div><div id="off" role="status" aria-live="off"></div>
      <div aria-hidden="true"><div id="hidden" aria-live="polite"></div></div>
      <div inert><div id="inert" aria-live="polite"></div></div><div id="emptied" aria-live="polite"><span>x</span></div>`;
    const out = await said(html, () => {
      for (const id of ['#plain', '#off', '#hidden', '#inert']) add(id, 'secret');
      el('#emptied').replaceChildren();
    });
    expect(out).toEqual([]);
  });

  it('says a polite region at most once a second, then its newest text; an assertive one at once', async () => {
    document.body.innerHTML = '<span id="p" role="status">0 %</span><div id="a" role="alert"></div>';
    const out: [string, boolean][] = [];
    stop = watchLiveRegions(document.body, (text, assertive) => out.push([text, assertive]));
    for (const step of ['10 %', '20 %', '30 %']) {
      el('#p').textContent = step;
      await settled();
    }
    el('#a').textContent = 'Upload failed';
    await settled();
    expect(out).toEqual([
      ['10 %', false],
      ['Upload failed', true],
    ]);
    await new Promise((resolve) => setTimeout(resolve, 1100));
    expect(out.at(-1)).toEqual(['30 %', false]);
    expect(out).toHaveLength(3);
  });

  it('says everything added to a log-like region within a second, together', async () => {
    document.body.innerHTML = '<div id="r" aria-live="polite"></div>';
    const out: string[] = [];
    stop = watchLiveRegions(document.body, (text) => out.push(text));
    for (const line of ['Ann: one', 'Bob: two', 'Cy: three']) {
      add('#r', line);
      await settled();
    }
    await new Promise((resolve) => setTimeout(resolve, 1100));
    expect(out).toEqual(['Ann: one', 'Bob: two Cy: three']);
  });

  it('says a region drawn again with the same words once, and the same words later again', async () => {
    document.body.innerHTML = '<div id="r" aria-live="polite"></div>';
    const out: string[] = [];
    stop = watchLiveRegions(document.body, (text) => out.push(text));
    const redraw = async () => {
      el('#r').replaceChildren();
      add('#r', 'hello');
      await settled();
    };
    await redraw();
    await redraw();
    await new Promise((resolve) => setTimeout(resolve, 1100));
    expect(out).toEqual(['hello']);
    await redraw();
    expect(out).toEqual(['hello', 'hello']);
  });

  it('says news without a region in the DOM, paced like a polite region, the same words twice too', async () => {
    document.body.innerHTML = '';
    const key = {};
    sayPolitely(key, 'unheard');
    const out: [string, boolean][] = [];
    stop = watchLiveRegions(document.body, (text, assertive) => out.push([text, assertive]));
    sayPolitely(key, ' Rita:  ok ');
    sayPolitely(key, 'Rita: ok');
    sayPolitely(key, 'Bob: hi');
    sayPolitely(key, '  ');
    expect(out).toEqual([['Rita: ok', false]]);
    await new Promise((resolve) => setTimeout(resolve, 1100));
    expect(out).toEqual([
      ['Rita: ok', false],
      ['Rita: ok Bob: hi', false],
    ]);
    stop();
    stop = () => {};
    sayPolitely(key, 'after');
    expect(out).toHaveLength(2);
  });
});
