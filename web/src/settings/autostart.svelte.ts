// The autostart flag as the page last read it: read once when the settings page opens, written
// through the native side, put back when writing fails.
import { getContext, setContext } from 'svelte';
import { NativeBridge } from '../core/bridge';
import { inShell } from '../core/shell';
import { translate } from '../core/strings/i18n.svelte';
import { showNotice } from '../layout/notices.svelte';

type Native = Pick<typeof NativeBridge, 'autostartGet' | 'autostartSet'>;

export class AutostartFlag {
  /** null until the first answer; stays null outside the shell or when reading failed. */
  value = $state<boolean | null>(null);

  constructor(
    private readonly native: Native | null = inShell ? NativeBridge : null,
    private readonly notice: (text: string) => void = (text) => showNotice(text, 'error'),
  ) {}

  async read(): Promise<void> {
    if (!this.native) return;
    try {
      this.value = await this.native.autostartGet();
    } catch {
      this.value = null;
    }
  }

  /** Shows the new state at once; a refusal turns it back and tells the user. */
  async change(enabled: boolean): Promise<void> {
    if (!this.native) return;
    const before = this.value;
    this.value = enabled;
    try {
      await this.native.autostartSet(enabled);
    } catch {
      this.value = before;
      this.notice(translate('toast.error'));
    }
  }
}

const CONTEXT = Symbol('autostart');

/** The settings page's flag, made and read once when the page opens. */
export function provideAutostart(): AutostartFlag {
  const flag = new AutostartFlag();
  setContext(CONTEXT, flag);
  void flag.read();
  return flag;
}

/** The flag of the settings page around the caller. */
export function pageAutostart(): AutostartFlag {
  return getContext<AutostartFlag | undefined>(CONTEXT) ?? provideAutostart();
}
