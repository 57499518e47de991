// The menu behind a user's avatar or name in the timeline: the same user menu as everywhere else.
import { appStore } from '../../layout/app-store.svelte';
import { openMenuAt } from '../../layout/menu.svelte';
import { userMenu } from '../../nav/menus';
import { rules } from '../page-rules';

export function openUserMenu(event: MouseEvent, userId: string): void {
  openMenuAt(event, userMenu(appStore, rules, userId));
}
