import { describe, expect, it } from 'vitest';
import { describeWindow, labelKind, sourceName, surfaceOf } from './share-source';

describe('share sources', () => {
  // Display surface from the settings, label → surface (and the kind the label names).
  it.each([
    ['monitor', 'window:123:0', 'monitor'],
    ['window', 'screen:0:0', 'window'],
    ['browser', 'web-contents-media-stream://1', 'window'],
    [undefined, 'window:123:0', 'window'],
    [undefined, 'screen:0:0', 'monitor'],
    [undefined, '', 'monitor'],
  ] as const)('%s with the label %j is a %s', (surface, label, expected) => {
    expect(surfaceOf(surface, label)).toBe(expected);
  });

  it.each([
    ['window:4194310:0', 'window'],
    ['screen:0:0', 'screen'],
    ['Screen 1', 'unknown'],
    ['windows', 'unknown'],
  ] as const)('the label %j names a %s', (label, kind) => {
    expect(labelKind(label)).toBe(kind);
  });

  // The shell's answer → title and application.
  it.each([
    [{ title: '  Notes – draft  ', processName: 'notepad.EXE' }, { title: 'Notes – draft', app: 'notepad' }],
    [{ title: '   ', processName: 'player' }, { title: null, app: 'player' }],
    [{ title: 'x', processName: '.exe' }, { title: 'x', app: null }],
    [{ title: 'x' }, { title: 'x', app: null }],
    [null, null],
    ['text', null],
  ])('the window answer %j describes %j', (answer, described) => {
    expect(describeWindow(answer)).toEqual(described);
  });

  // Surface, title, application → the key or text the dialog shows, and the small line under it.
  it.each([
    ['monitor', 'Desktop', 'shell', { key: 'stream.screen', text: null, app: null }],
    ['window', 'Notes – draft', 'notepad', { key: null, text: 'Notes – draft', app: 'notepad' }],
    ['window', 'Notepad', 'notepad', { key: null, text: 'Notepad', app: null }],
    ['window', null, 'player', { key: null, text: 'player', app: null }],
    ['window', null, null, { key: 'stream.window', text: null, app: null }],
  ] as const)('a %s titled %j of %j is shown as %j', (surface, title, app, shown) => {
    expect(sourceName({ surface, title, app })).toEqual(shown);
  });
});
