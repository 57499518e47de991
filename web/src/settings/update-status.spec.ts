import { describe, expect, it } from 'vitest';
import { updateButton, updateStatusLine, type UpdaterView } from './update-status';
import type { UpdateStatus } from './updater.svelte';

const view = (status: UpdateStatus, more: Partial<UpdaterView> = {}): UpdaterView => ({
  status,
  info: { version: '2.0.0' },
  error: null,
  progress: null,
  ...more,
});

describe('updateStatusLine', () => {
  it.each<[string, UpdaterView, boolean, string, Record<string, unknown> | undefined, string | undefined]>([
    ['checking', view('checking'), true, 'about.updateChecking', undefined, undefined],
    ['current', view('current'), true, 'about.updateCurrent', undefined, undefined],
    ['available', view('available'), true, 'about.updateAvailable', { version: '2.0.0' }, 'about.updateRestartHint'],
    ['ready', view('ready'), true, 'about.updateReady', { version: '2.0.0' }, 'about.updateRestartHint'],
    ['installing, size unknown', view('installing'), true, 'about.updateDownloading', undefined, undefined],
    ['installing at 0', view('installing', { progress: 0 }), true, 'about.updateProgress', { percent: 0 }, undefined],
    ['installing at 42.6 %', view('installing', { progress: 0.426 }), true, 'about.updateProgress', { percent: 43 }, undefined],
    ['error', view('error', { error: 'network down' }), true, 'about.updateError', undefined, undefined],
    ['unavailable, http server', view('unavailable', { error: 'insecure_server' }), true, 'about.updateInsecure', undefined, undefined],
    ['unavailable, no updater', view('unavailable', { error: 'not_configured' }), false, 'about.updateUnconfigured', undefined, undefined],
    ['idle with an updater', view('idle'), true, 'about.updateAuto', undefined, undefined],
    ['idle without an updater', view('idle'), false, 'about.updateUnconfigured', undefined, undefined],
  ])('%s', (_, state, hasUpdater, key, params, hint) => {
    expect(updateStatusLine(state, hasUpdater)).toEqual({ key, ...(params && { params }), ...(hint && { hint }) });
  });
});

describe('updateButton', () => {
  it.each<[string, UpdaterView, boolean, Partial<ReturnType<typeof updateButton>>]>([
    ['ready restarts', view('ready'), true, { key: 'about.updateRestart', action: 'install', busy: false, disabled: false }],
    ['available installs', view('available'), true, { key: 'about.updateInstall', action: 'install', primary: true, busy: false }],
    ['installing is busy', view('installing'), true, { key: 'about.updateInstall', action: 'install', busy: true }],
    ['current checks', view('current'), true, { key: 'about.updateCheck', action: 'check', primary: false, busy: false, disabled: false }],
    ['checking is busy', view('checking'), true, { key: 'about.updateCheck', busy: true }],
    ['outside the shell', view('idle'), false, { key: 'about.updateCheck', disabled: true }],
    ['without configuration', view('unavailable', { error: 'not_configured' }), true, { key: 'about.updateCheck', disabled: true }],
    ['an http server may be checked again', view('unavailable', { error: 'insecure_server' }), true, { key: 'about.updateCheck', disabled: false }],
    ['after an error', view('error', { error: 'x' }), true, { key: 'about.updateCheck', action: 'check', disabled: false }],
  ])('%s', (_, state, inShell, expected) => {
    expect(updateButton(state, inShell)).toMatchObject(expected);
  });
});
