import { currentPlatform, desktopDrawsMaterial, type Platform } from '../core/platform.svelte';
import { settings, type Settings } from '../core/settings.svelte';
import { shell } from '../core/shell';
import { applyLanguage } from '../core/strings/i18n.svelte';

export type ResolvedTheme = 'dark' | 'light';
type LookSettings = Pick<Settings, 'theme' | 'accent' | 'reduceMotion' | 'mica' | 'chatFontSize' | 'language'>;

export function resolveTheme(choice: Settings['theme'], systemDark: boolean): ResolvedTheme {
  return choice === 'light' || choice === 'dark' ? choice : systemDark ? 'dark' : 'light';
}

/** The root element's attributes for a set of settings; `null` removes an attribute. */
export function rootAttributes(look: LookSettings, systemDark: boolean): Record<string, string | null> {
  return {
    'data-theme': resolveTheme(look.theme, systemDark),
    'data-accent': look.accent === 'blue' ? null : look.accent,
    'data-motion': look.reduceMotion ? 'reduced' : 'full',
    'data-mica': look.mica ? 'on' : 'off',
  };
}

export interface LookTarget {
  root: HTMLElement;
  darkQuery: MediaQueryList | null;
  platform: Platform;
  inShell: boolean;
  invoke: (name: string, args: Record<string, unknown>) => Promise<unknown>;
}

function defaultTarget(inShell: boolean): LookTarget {
  return {
    root: document.documentElement,
    darkQuery: typeof matchMedia === 'function' ? matchMedia('(prefers-color-scheme: dark)') : null,
    platform: currentPlatform(),
    inShell,
    invoke: (name, args) => shell().invoke(name, args),
  };
}

/**
 * Keeps the document and the native window in step with the look settings for the page's life:
 * root attributes, chat font size, page language, and inside the shell the window's theme and Mica.
 */
export function startLook(target: LookTarget | boolean, look: LookSettings = settings): () => void {
  const t = typeof target === 'boolean' ? defaultTarget(target) : target;
  // Dark until the system preference is known.
  const system = $state({ dark: t.darkQuery ? t.darkQuery.matches : true });
  const onChange = (event: MediaQueryListEvent) => (system.dark = event.matches);
  t.darkQuery?.addEventListener('change', onChange);
  if (!desktopDrawsMaterial(t.platform)) t.root.setAttribute('data-backdrop', 'none');

  const stop = $effect.root(() => {
    $effect(() => {
      for (const [name, value] of Object.entries(rootAttributes(look, system.dark))) {
        if (value === null) t.root.removeAttribute(name);
        else t.root.setAttribute(name, value);
      }
      t.root.style.setProperty('--fs-chat', `${look.chatFontSize}px`);
    });
    $effect(() => {
      applyLanguage(look.language);
    });
    $effect(() => {
      if (!t.inShell) return;
      const theme = look.theme === 'system' ? null : look.theme;
      t.invoke('plugin:window|set_theme', { label: 'main', value: theme }).catch(() => {});
    });
    $effect(() => {
      if (!t.inShell) return;
      const effects = look.mica ? { effects: ['mica'] } : null;
      t.invoke('plugin:window|set_effects', { label: 'main', value: effects }).catch(() => {});
    });
  });
  return () => {
    stop();
    t.darkQuery?.removeEventListener('change', onChange);
  };
}
