import { messageEnv, type MessageEnv } from './env';
import { safeUrl } from './parse';

function sameOrigin(url: string, server: string | null | undefined): boolean {
  if (!server) return false;
  try {
    return new URL(server).origin === new URL(url).origin;
  } catch {
    return false;
  }
}

/** Opens a message link; anything but the own chat server needs the user's yes first. */
export async function openLink(href: string, env: MessageEnv = messageEnv()): Promise<boolean> {
  const url = safeUrl(href);
  if (url === undefined) return false;
  if (!sameOrigin(url, env.serverAddress())) {
    const yes = await env.confirm(env.translate('chat.openLinkConfirm', { url }));
    if (!yes) return false;
  }
  try {
    // The opener may fail (for instance refused by the shell); a link that does not open is not an error.
    await env.openUrl(url);
  } catch {
    /* ignored */
  }
  return true;
}
