import { errorCode } from '../core/api-error';
import { parseInvite, probeServer, type ServerInfo } from '../core/server-address';
import { errorText, translate } from '../core/strings/i18n.svelte';
import { appStore, type LayoutStore } from './app-store.svelte';

export interface SwitchDialog {
  open: boolean;
  origin: string;
  link: string;
  info: ServerInfo | null;
  error: string | null;
}

/** The root's dialog state: the join dialog handed to the layout and the server-switch dialog. */
export const join = $state({ open: false, code: '' });
export const switchDialog: SwitchDialog = $state({ open: false, origin: '', link: '', info: null, error: null });

/** What a failed server probe shows: unreachable for network failures, else the code's text. */
export function probeFailureText(error: unknown): string {
  const code = errorCode(error);
  return code === 'network' ? translate('server.unreachable') : errorText(code);
}

/** Handles an invite link from a deep link or the sign-in's pending invite. */
export function openInviteLink(link: string, store: LayoutStore = appStore, probe = probeServer): void {
  if (store.phase !== 'app') {
    store.pendingInvite = link;
    return;
  }
  const invite = parseInvite(link);
  if (!invite) return;
  if (invite.server !== null && invite.server !== store.server) {
    const origin = invite.server;
    Object.assign(switchDialog, { open: true, origin, link, info: null, error: null });
    probe(origin).then(
      (info) => {
        if (switchDialog.origin === origin) switchDialog.info = info;
      },
      (error) => {
        if (switchDialog.origin === origin) switchDialog.error = probeFailureText(error);
      },
    );
    return;
  }
  join.code = invite.code;
  join.open = true;
}

/** Moves to the new server and hands it the link again, for its sign-in or its join dialog. */
export async function confirmSwitch(store: LayoutStore = appStore): Promise<void> {
  const { origin, link, info } = switchDialog;
  if (!info) return;
  switchDialog.open = false;
  store.useServer(origin, info.name);
  await store.switchServer(origin);
  store.pendingInvite = link;
}
