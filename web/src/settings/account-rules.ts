// The account pane's rules that need no page: what the profile form sends, when the password form
// may be sent, revoking every other session, and the spaces that block deleting the account.
import { errorCode } from '../core/api-error';
import type { Space, User } from '../core/store-types';
import { errorText, translate } from '../core/strings/i18n.svelte';

export { iconProblem as avatarProblem } from '../admin/admin-actions';

export const PROFILE_NAME_MAX = 32;
export const PASSWORD_MIN = 10;
export const AVATAR_TYPES = 'image/png,image/jpeg,image/gif,image/webp';

export interface ProfileFields {
  displayName: string;
  username: string;
}

/** The fields that differ from the user's, the user name trimmed and lower-cased; null when none do. */
export function profileChanges(me: Pick<User, 'displayName' | 'username'>, typed: ProfileFields): Partial<ProfileFields> | null {
  const changes: Partial<ProfileFields> = {};
  if (typed.displayName !== (me.displayName ?? '')) changes.displayName = typed.displayName;
  const username = typed.username.trim().toLowerCase();
  if (username !== (me.username ?? '')) changes.username = username;
  return Object.keys(changes).length > 0 ? changes : null;
}

export interface PasswordFields {
  old: string;
  next: string;
  repeat: string;
}

/** Submit is offered once the current password, a long enough new one and its repetition are there. */
export const passwordReady = (f: PasswordFields): boolean => f.old !== '' && [...f.next].length >= PASSWORD_MIN && f.repeat !== '';

export const passwordMismatch = (f: PasswordFields): boolean => f.repeat !== '' && f.next !== f.repeat;

export interface SessionInfo {
  id: string;
  deviceName?: string | null;
  createdAt: string;
  lastUsedAt: string;
  current: boolean;
}

/** Ends every session but the current one, one after another; one already gone counts as ended. */
export async function revokeOthers(sessions: readonly SessionInfo[], revoke: (id: string) => Promise<unknown>): Promise<void> {
  for (const session of sessions) {
    if (session.current) continue;
    try {
      await revoke(session.id);
    } catch (error) {
      if (errorCode(error) !== 'unknown_session') throw error;
    }
  }
}

/** The names of the spaces the user owns: while there are any, the account cannot be deleted. */
export const ownedSpaceNames = (spaces: Record<string, Space>, userId: string): string[] =>
  Object.values(spaces)
    .filter((space) => space.ownerId === userId)
    .map((space) => space.name ?? '');

/** The text of a failed account request: a wrong password and an unusable picture have their own. */
export function accountErrorText(error: unknown): string {
  const code = errorCode(error);
  if (code === 'wrong_password') return translate('account.pwWrong');
  if (code === 'invalid_image') return translate('account.avatarInvalid');
  return errorText(code);
}
