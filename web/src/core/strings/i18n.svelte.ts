import { currentPlatform, type Platform } from '../platform.svelte';
import { de } from './de';
import { deLinux } from './de.linux';
import { en, type TextKey } from './en';
import { enLinux } from './en.linux';

export type Language = 'de' | 'en';
export type LanguageChoice = 'system' | Language;
export type TextParams = Record<string, unknown>;

const variants: Record<Platform, Record<Language, Partial<Record<TextKey, string>>>> = {
  windows: { de: {}, en: {} },
  linux: { de: deLinux, en: enLinux },
};

/** Every text one language shows on one desktop: the platform's own words over the language's table. */
export function textsFor(language: Language, platform: Platform): Record<string, string> {
  return { ...(language === 'de' ? de : en), ...variants[platform][language] };
}

const tables: Record<Platform, Record<Language, Record<string, string>>> = {
  windows: { de: textsFor('de', 'windows'), en: textsFor('en', 'windows') },
  linux: { de: textsFor('de', 'linux'), en: textsFor('en', 'linux') },
};

// Own-key checks throughout: keys and placeholder names come from callers and from servers, and
// "constructor" or "__proto__" must never resolve to something inherited.
const has = (object: object, key: string): boolean => Object.prototype.hasOwnProperty.call(object, key);

/** The language a browser's preference list asks for: German for any German region, else English. */
export function detectLanguage(preferred: readonly string[] | undefined): Language {
  const first = preferred?.[0];
  return typeof first === 'string' && first.toLowerCase().startsWith('de') ? 'de' : 'en';
}

function browserLanguages(): string[] | undefined {
  if (typeof navigator === 'undefined') return undefined;
  if (Array.isArray(navigator.languages) && navigator.languages.length > 0) return [...navigator.languages];
  return navigator.language ? [navigator.language] : [];
}

const state = $state<{ language: Language }>({ language: detectLanguage(browserLanguages()) });

export function currentLanguage(): Language {
  return state.language;
}

/** Applies the `language` setting; "system" asks the browser again. */
export function applyLanguage(choice: LanguageChoice): Language {
  const language = choice === 'de' || choice === 'en' ? choice : detectLanguage(browserLanguages());
  state.language = language;
  if (typeof document !== 'undefined') document.documentElement.lang = language;
  return language;
}

export function hasText(key: string): boolean {
  return has(en, key);
}

// A value that ends with a full stop where the text puts one ("Alice T." before ".") brings its own.
function fill(text: string, params: TextParams): string {
  return text.replace(/\{(\w+)\}(\.?)/g, (whole, name: string, stop: string) => {
    if (!has(params, name)) return whole;
    const value = String(params[name]);
    return stop !== '' && value.endsWith('.') ? value : value + stop;
  });
}

export function translate(key: TextKey | (string & {}), params?: TextParams): string {
  const table = tables[currentPlatform()][state.language];
  const fallback = tables[currentPlatform()].en;
  const text = has(table, key) ? table[key] : has(fallback, key) ? fallback[key] : key;
  return params === undefined ? text : fill(text, params);
}

const pluralRules = new Map<Language, Intl.PluralRules>();
const numberFormats = new Map<Language, Intl.NumberFormat>();

function cached<T>(cache: Map<Language, T>, language: Language, make: () => T): T {
  let value = cache.get(language);
  if (value === undefined) {
    value = make();
    cache.set(language, value);
  }
  return value;
}

/** A counted text: the family's form for the number's plural category, with `count` formatted. */
export function tPlural(base: string, count: number, params?: TextParams): string {
  const language = state.language;
  const rules = cached(pluralRules, language, () => new Intl.PluralRules(language));
  const exact = `${base}_${rules.select(count)}`;
  const key = hasText(exact) ? exact : `${base}_other`;
  const number = cached(numberFormats, language, () => new Intl.NumberFormat(language)).format(count);
  return translate(key, { count: number, ...params });
}

export interface ErrorPlaceholders {
  maxChars: number;
  maxMB: number;
  maxRoles: number;
}

const DEFAULT_PLACEHOLDERS: ErrorPlaceholders = { maxChars: 4000, maxMB: 200, maxRoles: 25 };
const errorPlaceholders: ErrorPlaceholders = { ...DEFAULT_PLACEHOLDERS };

/** Refreshes the values that error texts show from the server limits of a ready payload. */
export function setErrorLimits(limits: { messageChars: number; uploadBytes: number; spaceRoles: number }): void {
  errorPlaceholders.maxChars = limits.messageChars;
  errorPlaceholders.maxMB = Math.round(limits.uploadBytes / 1_048_576);
  errorPlaceholders.maxRoles = limits.spaceRoles;
}

export function resetErrorLimits(): void {
  Object.assign(errorPlaceholders, DEFAULT_PLACEHOLDERS);
}

/** The user's text for a server, native or page error code; unknown codes share one text. */
export function errorText(code: string): string {
  const key = `err.${code}`;
  return translate(hasText(key) ? key : 'err.unknown', { ...errorPlaceholders });
}
