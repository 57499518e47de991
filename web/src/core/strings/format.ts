import { currentLanguage, type Language } from './i18n.svelte';

// Formatter objects are costly to build and every list row asks for one, so each language and
// option set gets one instance for the page's life.
// The page's option sets are constants, so the usual lookup is by the object itself; other option
// objects fall back to a key built from their text.
type Formatter = Intl.DateTimeFormat | Intl.RelativeTimeFormat | Intl.NumberFormat;
const cache = new Map<string, Formatter>();
const byObject = new WeakMap<object, { language: Language; value: Formatter }>();

function formatter<T extends Intl.DateTimeFormat | Intl.RelativeTimeFormat | Intl.NumberFormat>(
  kind: string,
  options: object,
  make: (language: Language) => T,
): T {
  const language = currentLanguage();
  const known = byObject.get(options);
  if (known !== undefined && known.language === language) return known.value as T;
  const key = `${kind}|${language}|${JSON.stringify(options)}`;
  let value = cache.get(key) as T | undefined;
  if (value === undefined) {
    value = make(language);
    cache.set(key, value);
  }
  byObject.set(options, { language, value });
  return value;
}

type When = Date | number | string;
const toDate = (when: When): Date => (when instanceof Date ? when : new Date(when));

function dateTime(options: Intl.DateTimeFormatOptions): Intl.DateTimeFormat {
  return formatter('dt', options, (language) => new Intl.DateTimeFormat(language, options));
}

// Times use the 24-hour clock in both languages: two-digit hours and minutes read the same in a
// message list whatever the language, and no AM/PM marker widens the column.
const TIME: Intl.DateTimeFormatOptions = { hour: '2-digit', minute: '2-digit', hourCycle: 'h23' };
const DATE_TIME: Intl.DateTimeFormatOptions = { dateStyle: 'full', timeStyle: 'short', hourCycle: 'h23' };
const DATE: Intl.DateTimeFormatOptions = { day: 'numeric', month: 'long', year: 'numeric' };

const twoDigits = (n: number): string => (n < 10 ? `0${n}` : String(n));

/**
 * Both languages write the time of day as two-digit hours and minutes around a colon. Built by hand
 * it costs a message row a small part of what the formatter takes; the test holds it to the
 * formatter's text for every minute of a day in every language.
 */
export function formatTime(when: When): string {
  const date = toDate(when);
  // An invalid time still fails as the formatter fails.
  if (Number.isNaN(date.getTime())) return dateTime(TIME).format(date);
  return `${twoDigits(date.getHours())}:${twoDigits(date.getMinutes())}`;
}

export function formatDateTime(when: When): string {
  return dateTime(DATE_TIME).format(toDate(when));
}

export function formatDate(when: When): string {
  return dateTime(DATE).format(toDate(when));
}

const STEPS: { limit: number; size: number; unit: Intl.RelativeTimeFormatUnit }[] = [
  { limit: 60, size: 1, unit: 'second' },
  { limit: 3600, size: 60, unit: 'minute' },
  { limit: 86_400, size: 3600, unit: 'hour' },
];

const RELATIVE: Intl.RelativeTimeFormatOptions = { numeric: 'auto' };

export function formatRelative(when: When, now: When = Date.now()): string {
  const seconds = (toDate(when).getTime() - toDate(now).getTime()) / 1000;
  const distance = Math.abs(seconds);
  const step = STEPS.find((s) => distance < s.limit) ?? { size: 86_400, unit: 'day' as const };
  // Halves round away from zero, so a time 90 s ago and one 90 s ahead get the same distance.
  const value = Math.sign(seconds) * Math.round(distance / step.size);
  return formatter('rel', RELATIVE, (language) => new Intl.RelativeTimeFormat(language, RELATIVE)).format(
    value === 0 ? 0 : value,
    step.unit,
  );
}

const UNITS = ['B', 'KB', 'MB', 'GB'];
const WHOLE: Intl.NumberFormatOptions = { maximumFractionDigits: 0 };
const ONE_DECIMAL: Intl.NumberFormatOptions = { maximumFractionDigits: 1 };

export function formatBytes(bytes: number): string {
  let value = bytes;
  let unit = 0;
  while (value >= 1024 && unit < UNITS.length - 1) {
    value /= 1024;
    unit++;
  }
  const options = unit === 0 ? WHOLE : ONE_DECIMAL;
  const number = formatter('num', options, (language) => new Intl.NumberFormat(language, options));
  return `${number.format(value)} ${UNITS[unit]}`;
}
