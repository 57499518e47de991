// The menu behind a user's avatar or name in the timeline. Only what the timeline itself can offer
// lives here; the voice, social and moderation entries belong to the user menu of the people views.
import { translate } from '../../core/strings/i18n.svelte';
import { openMenuAt } from '../../layout/menu.svelte';
import { showNotice } from '../../layout/notices.svelte';
import { messageEnv } from '../markdown/env';

export function openUserMenu(event: MouseEvent, userId: string): void {
  openMenuAt(event, [
    {
      label: translate('user.copyId'),
      action: () => {
        messageEnv()
          .copyText(userId)
          .then(
            () => showNotice(translate('toast.copied'), 'success'),
            () => {},
          );
      },
    },
  ]);
}
