// The context menu of one message.
import { translate } from '../../core/strings/i18n.svelte';
import type { MenuItem } from '../../layout/menu.svelte';

export interface MessageMenuContext {
  /** The text selected inside this message, if any. */
  selection: string;
  maySend: boolean;
  mayReact: boolean;
  mine: boolean;
  canModerate: boolean;
  pinned: boolean;
}

export interface MessageMenuActions {
  copySelection: () => void;
  reply: () => void;
  react: () => void;
  edit: () => void;
  pin: () => void;
  copyText: () => void;
  remove: () => void;
}

export function messageMenuItems(ctx: MessageMenuContext, act: MessageMenuActions): MenuItem[] {
  const items: MenuItem[] = [];
  if (ctx.selection.trim() !== '') items.push({ label: translate('chat.copySelection'), action: act.copySelection }, { separator: true });
  if (ctx.maySend) items.push({ label: translate('chat.reply'), action: act.reply });
  if (ctx.mayReact) items.push({ label: translate('chat.react'), action: act.react });
  if (ctx.mine) items.push({ label: translate('chat.edit'), action: act.edit });
  items.push({ label: translate(ctx.pinned ? 'chat.unpin' : 'chat.pin'), disabled: !ctx.canModerate, action: act.pin });
  items.push({ separator: true }, { label: translate('chat.copyText'), action: act.copyText });
  if (ctx.mine || ctx.canModerate) items.push({ separator: true }, { label: translate('chat.delete'), danger: true, action: act.remove });
  return items;
}
