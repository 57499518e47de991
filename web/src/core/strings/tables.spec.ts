import { describe, expect, it } from 'vitest';
import { de } from './de';
import { deLinux } from './de.linux';
import { en } from './en';
import { enLinux } from './en.linux';
import { textsFor } from './i18n.svelte';

const placeholders = (text: string) => [...text.matchAll(/\{(\w+)\}/g)].map((m) => m[1]).sort();

describe('string tables', () => {
  it('hold the same keys in the same order', () => {
    expect(Object.keys(de)).toEqual(Object.keys(en));
    expect(Object.keys(en)).toHaveLength(1013);
  });

  it('use the same placeholders in both languages', () => {
    const mismatched = Object.keys(en).filter((key) => {
      const english = (en as Record<string, string>)[key];
      const german = (de as Record<string, string>)[key];
      return placeholders(english).join() !== placeholders(german).join();
    });
    expect(mismatched).toEqual([]);
  });

  it('leave no German text empty or untranslated where English reads differently', () => {
    expect(Object.entries(de).filter(([, text]) => text.trim() === '')).toEqual([]);
    // Texts that read alike in both languages on purpose (names, units, loan words).
    const same = Object.keys(en).filter((key) => (en as Record<string, string>)[key] === de[key as keyof typeof de]);
    expect(same.length).toBeLessThan(60);
  });

  it.each([
    ['app.name', 'Quillmarch', 'Quillmarch'],
    ['lang.de', 'Deutsch', 'Deutsch'],
    ['lang.en', 'English', 'English'],
    ['lang.system', 'System language', 'Systemsprache'],
    ['kbd.ctrl', 'Ctrl', 'Strg'],
    // The help shows the keywords each language types; both sets work in both languages.
    ['search.fromToken', 'from:', 'von:'],
    ['search.hasToken', 'has:file', 'hat:datei'],
  ])('keeps the fixed row %s', (key, english, german) => {
    expect(en[key as keyof typeof en]).toBe(english);
    expect(de[key as keyof typeof de]).toBe(german);
  });

  it('keep the German word for language away from voice: "Sprache" names the language setting only', () => {
    const sprache = Object.entries(textsFor('de', 'linux')).filter(([, text]) => /\bSprache\b/.test(text));
    expect(sprache.map(([key]) => key)).toEqual(['settings.language']);
    expect([de['settings.audio'], de['voice.connected'], de['voice.panel']]).toEqual(['Sprachchat & Audio', 'Sprachchat verbunden', 'Sprachchat']);
  });

  it('repeats the example address in the invalid-address text', () => {
    expect(en['server.invalid']).toBe(`Not a valid address. Example: ${en['server.placeholder']}`);
    expect(de['server.invalid']).toContain(de['server.placeholder']);
  });

  it('stores plural families only as forms, never as a base key', () => {
    const families = ['auth.inviteMembers', 'code.showMore', 'dm.members', 'stream.count', 'roles.members',
      'server.members', 'rules.people', 'invite.people', 'search.results', 'call.incomingCount', 'chat.blockedMessages'];
    for (const family of families) {
      expect(Object.keys(en)).not.toContain(family);
      expect(Object.keys(en)).toEqual(expect.arrayContaining([`${family}_one`, `${family}_other`]));
    }
    const allFamilies = new Set(Object.keys(en).filter((k) => /_(one|other)$/.test(k)).map((k) => k.replace(/_(one|other)$/, '')));
    expect([...allFamilies].sort()).toEqual([...families].sort());
  });

  it('has the error texts with their limits and two line feeds before the link', () => {
    expect(Object.keys(en).filter((k) => k.startsWith('err.'))).toHaveLength(82);
    expect(en['err.message_too_long']).toBe('The message is too long (max. {maxChars} characters).');
    expect(en['err.unknown']).toBe('Something went wrong. Please try again.');
    expect(en['chat.openLinkConfirm']).toMatch(/\n\n\{url\}$/);
    expect(de['chat.openLinkConfirm']).toMatch(/\n\n\{url\}$/);
  });

  it('writes German with German quotes, never English ones', () => {
    const englishQuotes = Object.entries(de).filter(([, text]) => /[“"]/.test(text.replace(/„[^“]*“/g, '')));
    expect(englishQuotes).toEqual([]);
  });

  it('decline "Space" in German as the other nouns are ("des Spaces")', () => {
    expect(Object.entries(de).filter(([, text]) => /\b(des|eines) Space\b/.test(text))).toEqual([]);
    expect(de['space.name']).toBe('Name des Spaces');
  });

  it('quote the option a hint speaks of, each language with its own marks', () => {
    expect(en['streaming.codecHint']).toBe(`“${en['stream.contentAuto']}” picks what works best on this computer.`);
    expect(de['streaming.codecHint']).toBe(`„${de['stream.contentAuto']}“ wählt, was auf diesem Computer am besten läuft.`);
  });

  it('show Linux users no text that names Windows or its administrator accounts, in either language', () => {
    const windowsWords = /Windows|as administrator|Administratorrechten/;
    for (const language of ['en', 'de'] as const) {
      const shown = Object.entries(textsFor(language, 'linux')).filter(([, text]) => windowsWords.test(text));
      expect(shown, language).toEqual([]);
    }
  });

  it('keep the Windows texts for Windows and give both languages the same Linux keys and placeholders', () => {
    expect(textsFor('en', 'windows')['settings.autostart']).toBe('Start with Windows');
    expect(textsFor('de', 'windows')['about.windows']).toBe('Windows');
    expect(textsFor('de', 'linux')['settings.autostart']).toBe('Beim Anmelden starten');
    expect(Object.keys(deLinux)).toEqual(Object.keys(enLinux));
    for (const [key, text] of Object.entries(enLinux)) {
      expect(Object.keys(en), key).toContain(key);
      expect(placeholders(text), key).toEqual(placeholders((en as Record<string, string>)[key]));
      expect(placeholders((deLinux as Record<string, string>)[key]), key).toEqual(placeholders(text));
    }
  });
});
