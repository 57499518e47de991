import { afterEach, describe, expect, it, vi } from 'vitest';
import {
  applyLanguage,
  currentLanguage,
  detectLanguage,
  errorText,
  resetErrorLimits,
  setErrorLimits,
  tPlural,
  translate,
} from './i18n.svelte';
import { applyPlatform } from '../platform.svelte';

afterEach(() => {
  applyLanguage('en');
  applyPlatform('linux');
  resetErrorLimits();
  vi.unstubAllGlobals();
});

describe('detectLanguage', () => {
  it.each([
    [['de-CH', 'en'], 'de'],
    [['DE-at'], 'de'],
    [['en-GB', 'de'], 'en'],
    [['fr-FR'], 'en'],
    [[], 'en'],
    [undefined, 'en'],
  ] as const)('%j gives %s', (list, language) => {
    expect(detectLanguage(list)).toBe(language);
  });
});

describe('applyLanguage', () => {
  it('takes explicit choices, detects "system" from the browser and marks the document', () => {
    vi.stubGlobal('navigator', { languages: ['de-CH', 'en'], language: 'de-CH' });
    expect(applyLanguage('system')).toBe('de');
    expect(document.documentElement.lang).toBe('de');
    expect(translate('common.cancel')).toBe('Abbrechen');
    expect(applyLanguage('en')).toBe('en');
    expect(document.documentElement.lang).toBe('en');
    vi.stubGlobal('navigator', { languages: [], language: '' });
    applyLanguage('de');
    expect(applyLanguage('system')).toBe('en');
  });

  it('falls back to the single preferred language when no list exists', () => {
    vi.stubGlobal('navigator', { language: 'de-AT' });
    expect(applyLanguage('system')).toBe('de');
    expect(currentLanguage()).toBe('de');
  });
});

describe('translate', () => {
  it.each([
    ['conn.retryIn', undefined, 'Next attempt in {seconds} s'],
    ['conn.retryIn', { seconds: 5 }, 'Next attempt in 5 s'],
    ['chat.typingTwo', { a: 'Ann' }, 'Ann and {b} are typing …'],
    ['chat.typingTwo', { a: '{b}', b: 'Bo' }, '{b} and Bo are typing …'],
    ['no.such.key', { x: 1 }, 'no.such.key'],
    ['server.switchBody', { current: 'A', host: 'b.example' }, 'You are leaving A and switching to b.example. You stay signed in on A.'],
  ])('%s with %j', (key, params, text) => {
    expect(translate(key, params)).toBe(text);
  });

  it('never fills a placeholder from an inherited property', () => {
    const params = Object.create({ seconds: 'inherited' }) as Record<string, unknown>;
    expect(translate('conn.retryIn', params)).toBe('Next attempt in {seconds} s');
    expect(translate('constructor')).toBe('constructor');
    expect(translate('__proto__')).toBe('__proto__');
  });

  it('writes one full stop where a filled-in value already ends with one', () => {
    applyLanguage('de');
    expect(translate('spaceSettings.ownerHint', { name: 'Alice T.' })).toBe('Dieser Space gehört Alice T.');
    expect(translate('spaceSettings.ownerHint', { name: 'Alice' })).toBe('Dieser Space gehört Alice.');
    expect(translate('server.switchBody', { current: 'A.', host: 'b.' })).toBe(
      'Du verlässt A. und wechselst zu b. Auf A. bleibst du angemeldet.',
    );
  });

  it('follows the desktop: Windows words on Windows, the desktop’s own words on Linux, in both languages', () => {
    applyPlatform('windows');
    expect(translate('settings.autostart')).toBe('Start with Windows');
    applyPlatform('linux');
    expect(translate('settings.autostart')).toBe('Start on login');
    applyLanguage('de');
    expect(translate('settings.autostart')).toBe('Beim Anmelden starten');
    expect(translate('about.windows')).toBe('System');
    applyPlatform('windows');
    expect(translate('about.windows')).toBe('Windows');
  });

  it('follows the current language', () => {
    applyLanguage('de');
    expect(translate('conn.retryIn', { seconds: 3 })).toBe('Nächster Versuch in 3 s');
    expect(translate('missing.key')).toBe('missing.key');
  });
});

describe('tPlural', () => {
  it.each([
    ['en', 1, '1 member'],
    ['en', 0, '0 members'],
    ['en', 2, '2 members'],
    ['en', 1234, '1,234 members'],
    ['de', 1, '1 Mitglied'],
    ['de', 0, '0 Mitglieder'],
    ['de', 1234, '1.234 Mitglieder'],
  ] as const)('dm.members in %s with %d', (language, count, text) => {
    applyLanguage(language);
    expect(tPlural('dm.members', count)).toBe(text);
  });

  it('lets a caller pass its own count and further values', () => {
    expect(tPlural('invite.people', 5, { count: 'five' })).toBe('five people');
    expect(tPlural('code.showMore', 1)).toBe('Show 1 more line');
  });
});

describe('errorText', () => {
  it('fills the error placeholders from the server limits', () => {
    expect(errorText('message_too_long')).toBe('The message is too long (max. 4000 characters).');
    setErrorLimits({ messageChars: 2000, uploadBytes: 52_428_800, spaceRoles: 40 });
    expect(errorText('message_too_long')).toBe('The message is too long (max. 2000 characters).');
    expect(errorText('file_too_large')).toBe('The file is too large (max. 50 MB).');
    expect(errorText('role_limit')).toBe('A space can have at most 40 roles.');
  });

  it.each(['no_such_code', 'http_500', '', 'constructor'])('gives the unknown text for %j', (code) => {
    expect(errorText(code)).toBe('Something went wrong. Please try again.');
  });

  it('speaks German when German is chosen', () => {
    applyLanguage('de');
    expect(errorText('network')).toBe('Der Server ist nicht erreichbar.');
  });
});
