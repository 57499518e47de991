import { afterEach, describe, expect, it } from 'vitest';
import { MessageFocus, messageStep, opensMenu, tabStops, tabTarget } from './message-focus';

describe('messageStep', () => {
  it.each([
    ['ArrowUp', 3, 2],
    ['ArrowUp', 0, 0],
    ['ArrowDown', 3, 4],
    ['ArrowDown', 9, 9],
    ['Home', 5, 0],
    ['End', 2, 9],
    ['ArrowLeft', 3, null],
    ['Enter', 3, null],
  ])('%s from %i of 10 goes to %s', (key, index, to) => {
    expect(messageStep(key, index, 10)).toBe(to);
  });

  it('goes nowhere in an empty list', () => {
    expect(messageStep('ArrowUp', -1, 0)).toBeNull();
  });
});

describe('opensMenu', () => {
  const key = (k: string, mods = '') => ({ key: k, shiftKey: mods.includes('s'), ctrlKey: mods.includes('c'), altKey: mods.includes('a'), metaKey: false });
  it.each([
    [key('ContextMenu'), true],
    [key('F10', 's'), true],
    [key('F10'), false],
    [key('F10', 'cs'), false],
    [key('ContextMenu', 'a'), false],
  ])('%j: %s', (event, opens) => {
    expect(opensMenu(event)).toBe(opens);
  });
});

// A title bar button, a list of three messages (the middle one grouped, without a name button), and
// the composer after it.
function page() {
  document.body.innerHTML = `
    <button id="before">search</button>
    <div data-timeline-scroller><div id="list">
      <article data-message-id="1" tabindex="-1"><button id="name1">Ann</button><a id="link1" href="#x">link</a></article>
      <article data-message-id="2" tabindex="-1"><span>grouped</span></article>
      <article data-message-id="3" tabindex="-1"><button id="name3">Bo</button><div class="actions"><button id="react3">react</button></div></article>
    </div></div>
    <textarea id="after"></textarea>`;
  const $ = (id: string) => document.getElementById(id)!;
  const message = (id: string) => document.querySelector<HTMLElement>(`[data-message-id="${id}"]`)!;
  return { $, message, list: $('list') };
}

afterEach(() => document.body.replaceChildren());

describe('tabTarget', () => {
  it('walks the focused message’s controls, then leaves the list past the other messages', () => {
    const { $, message, list } = page();
    message('3').tabIndex = 0;
    const stops = tabStops(document);
    const target = (from: HTMLElement, back: boolean) => tabTarget(stops, from, message('3'), list, back)?.id ?? null;
    // Inside the message the browser's own step is right.
    expect(target(message('3'), false)).toBeNull();
    expect(target($('name3'), false)).toBeNull();
    expect(target($('name3'), true)).toBeNull();
    // From its last control the browser would go on to the composer anyway.
    expect(target($('react3'), false)).toBeNull();
    // Back from the message itself: past the controls of the messages above, to the title bar.
    expect(target(message('3'), true)).toBe('before');
  });

  it('leaves forward past the controls of the messages below', () => {
    const { $, message, list } = page();
    message('1').tabIndex = 0;
    const stops = tabStops(document);
    expect(tabTarget(stops, $('link1'), message('1'), list, false)?.id).toBe('after');
    expect(tabTarget(stops, message('1'), message('1'), list, true)).toBeNull();
  });
});

/** Presses a key on the element and waits for the step it starts. */
async function press(element: HTMLElement, key: string, init: KeyboardEventInit = {}) {
  element.dispatchEvent(new KeyboardEvent('keydown', { key, bubbles: true, cancelable: true, ...init }));
  await new Promise((resolve) => setTimeout(resolve, 0));
}

describe('MessageFocus', () => {
  const quiet = { older: async () => {}, newer: async () => {}, present: async () => {} };
  const stopsOf = () => [...document.querySelectorAll<HTMLElement>('article')].filter((m) => m.tabIndex === 0).map((m) => m.dataset.messageId);

  function attached() {
    const fixture = page();
    const focus = new MessageFocus(fixture.list, quiet);
    fixture.list.addEventListener('focusin', focus.focusin);
    fixture.list.addEventListener('keydown', focus.keydown);
    return { ...fixture, focus };
  }

  it('gives the newest message the Tab stop until one had the focus, and then keeps it there', async () => {
    const { message, focus } = attached();
    focus.settle();
    expect(stopsOf()).toEqual(['3']);
    message('3').focus();
    await press(message('3'), 'ArrowUp');
    expect(stopsOf()).toEqual(['2']);
    focus.settle();
    expect(stopsOf()).toEqual(['2']);
  });

  it('finds the focused message again when its row is rendered anew, else gives the stop to the newest', async () => {
    const { message, list, focus } = attached();
    focus.settle();
    message('3').focus();
    await press(message('3'), 'ArrowUp');
    const again = message('2').cloneNode(true) as HTMLElement;
    again.tabIndex = -1;
    message('2').replaceWith(again);
    focus.settle();
    expect(stopsOf()).toEqual(['2']);
    expect(again.tabIndex).toBe(0);
    list.querySelector('[data-message-id="2"]')!.remove();
    focus.settle();
    expect(stopsOf()).toEqual(['3']);
  });

  it('takes a focus that comes from outside to the message of the Tab stop', () => {
    const { $, message, focus } = attached();
    focus.settle();
    $('name1').focus();
    expect(document.activeElement).toBe(message('3'));
  });

  it('moves the focus with the arrow keys only from a message itself', async () => {
    const { $, message } = attached();
    message('3').focus();
    await press(message('3'), 'ArrowUp');
    expect(document.activeElement).toBe(message('2'));
    await press(message('2'), 'Home');
    expect(document.activeElement).toBe(message('1'));
    $('name1').focus();
    await press($('name1'), 'ArrowDown');
    expect(document.activeElement).toBe($('name1'));
  });

  it('at the first rendered message, ArrowUp waits for the older ones and steps on from there', async () => {
    const fixture = page();
    let loads = 0;
    const older = async () => {
      await new Promise((resolve) => setTimeout(resolve, 5));
      if (loads++ > 0) return;
      for (const id of ['-1', '0']) {
        const row = document.createElement('article');
        row.dataset.messageId = id;
        row.tabIndex = -1;
        fixture.list.querySelector('[data-message-id="1"]')!.before(row);
      }
    };
    const focus = new MessageFocus(fixture.list, { ...quiet, older });
    fixture.list.addEventListener('focusin', focus.focusin);
    fixture.list.addEventListener('keydown', focus.keydown);
    focus.settle();
    fixture.message('3').focus();
    await press(fixture.message('3'), 'Home');
    // Two presses while the older messages are on their way: both steps are taken once they are here.
    fixture.message('1').dispatchEvent(new KeyboardEvent('keydown', { key: 'ArrowUp', bubbles: true, cancelable: true }));
    fixture.message('1').dispatchEvent(new KeyboardEvent('keydown', { key: 'ArrowUp', bubbles: true, cancelable: true }));
    await new Promise((resolve) => setTimeout(resolve, 30));
    expect((document.activeElement as HTMLElement).dataset.messageId).toBe('-1');
  });

  it('opens the menu of what has the focus on the context-menu key', async () => {
    const { $, message } = attached();
    const menus: string[] = [];
    message('1').addEventListener('contextmenu', (e) => menus.push((e.target as HTMLElement).id || 'message'));
    message('3').focus();
    await press(message('3'), 'Home');
    await press(message('1'), 'ContextMenu');
    $('name1').focus();
    await press($('name1'), 'F10', { shiftKey: true });
    expect(menus).toEqual(['message', 'name1']);
  });
});
