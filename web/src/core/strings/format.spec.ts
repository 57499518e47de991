import { afterEach, describe, expect, it } from 'vitest';
import { formatBytes, formatDate, formatDateTime, formatRelative, formatTime } from './format';
import { applyLanguage, type Language } from './i18n.svelte';

afterEach(() => applyLanguage('en'));

// Local wall-clock times, so the test reads the same in any time zone.
const afternoon = new Date(2024, 2, 5, 14, 7, 9);
const morning = new Date(2024, 2, 5, 9, 3, 0);

describe('formatTime', () => {
  it.each([
    ['en', afternoon, '14:07'],
    ['en', morning, '09:03'],
    ['de', afternoon, '14:07'],
    ['de', morning, '09:03'],
  ] as const)('%s %s', (language, when, text) => {
    applyLanguage(language);
    expect(formatTime(when)).toBe(text);
  });

  // A language added to the type must be added here, where its formatter checks the hand-built text.
  const languages: Record<Language, true> = { en: true, de: true };

  it.each(Object.keys(languages) as Language[])('matches the %s formatter at every minute of a day, across a change of the clock', (language) => {
    applyLanguage(language);
    const formatter = new Intl.DateTimeFormat(language, { hour: '2-digit', minute: '2-digit', hourCycle: 'h23' });
    // The last Sunday of March: where the zone has summer time, its clock jumps that night.
    const start = new Date(2024, 2, 30, 12, 0).getTime();
    const differing: string[] = [];
    for (let minute = 0; minute < 36 * 60; minute++) {
      const when = new Date(start + minute * 60_000);
      if (formatTime(when) !== formatter.format(when)) differing.push(when.toISOString());
    }
    expect(differing).toEqual([]);
    expect(() => formatTime(Number.NaN)).toThrow(RangeError);
  });
});

describe('formatDate and formatDateTime', () => {
  it('name the month and, with the time, the weekday', () => {
    expect(formatDate(afternoon)).toBe('March 5, 2024');
    expect(formatDateTime(afternoon)).toMatch(/^Tuesday, March 5, 2024.*14:07$/);
    applyLanguage('de');
    expect(formatDate(afternoon)).toBe('5. März 2024');
    expect(formatDateTime(afternoon)).toMatch(/^Dienstag, 5\. März 2024.*14:07$/);
  });
});

describe('formatRelative', () => {
  const now = Date.UTC(2024, 0, 10, 12, 0, 0);
  it.each([
    ['en', -30_000, '30 seconds ago'],
    ['en', -200, 'now'],
    ['en', -90_000, '2 minutes ago'],
    ['en', 2 * 3_600_000, 'in 2 hours'],
    ['en', -86_400_000, 'yesterday'],
    ['en', -3 * 86_400_000, '3 days ago'],
    ['de', -86_400_000, 'gestern'],
    ['de', 86_400_000, 'morgen'],
    ['de', -5 * 60_000, 'vor 5 Minuten'],
  ] as const)('%s %d ms', (language, offset, text) => {
    applyLanguage(language);
    expect(formatRelative(now + offset, now)).toBe(text);
  });
});

describe('formatBytes', () => {
  it.each([
    ['en', 0, '0 B'],
    ['en', 1023, '1,023 B'],
    ['en', 1024, '1 KB'],
    ['en', 1536, '1.5 KB'],
    ['en', 52_428_800, '50 MB'],
    ['en', 5 * 1024 ** 4, '5,120 GB'],
    ['de', 1536, '1,5 KB'],
    ['de', 1_288_490_189, '1,2 GB'],
  ] as const)('%s %d', (language, bytes, text) => {
    applyLanguage(language);
    expect(formatBytes(bytes)).toBe(text);
  });
});
