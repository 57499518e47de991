// Creating a space and joining one by invite: the requests, what their answers put into the store,
// and the join dialog's reading of what the user typed.
import { ApiError, errorCode, isAbort } from '../core/api-error';
import { isId } from '../core/ids';
import { path } from '../core/rest';
import { hostOf, parseInvite } from '../core/server-address';
import { STORE_HANDLERS } from '../core/store-events';
import type { AppStore } from '../core/store.svelte';
import { isObject, listOf, type Space } from '../core/store-types';
import { errorText, translate } from '../core/strings/i18n.svelte';

export const SPACE_NAME_MAX = 64;

interface LayoutEntry {
  kind: 'category' | 'text' | 'voice';
  name: string;
  /** Index of the entry's category in this list. */
  parent?: number;
}

/** A new space's channels: a text category with one text channel, a voice category with one voice channel. */
export function defaultLayout(): LayoutEntry[] {
  return [
    { kind: 'category', name: translate('nav.text') },
    { kind: 'text', name: translate('space.defaultText'), parent: 0 },
    { kind: 'category', name: translate('nav.voice') },
    { kind: 'voice', name: translate('space.defaultVoice'), parent: 2 },
  ];
}

/** Puts a {space, channels} answer into the store as a new space would arrive, and selects it. */
export function takeSpace(store: AppStore, answer: unknown): Space {
  const space = isObject(answer) ? answer.space : undefined;
  if (!isObject(space) || !isId(space.id)) throw new ApiError('unknown', 0);
  const id = space.id;
  const channels = listOf((answer as { channels?: unknown }).channels).map((channel) => (isObject(channel) ? { spaceId: id, ...channel } : channel));
  STORE_HANDLERS.get('space_create')?.(store, { space, channels });
  store.selectSpace(id);
  return space as Space;
}

export async function createSpace(store: AppStore, name: string): Promise<Space> {
  const answer = await store.deps.rest.post('/spaces', { name: name.trim(), channels: defaultLayout() });
  return takeSpace(store, answer);
}

export async function acceptInvite(store: AppStore, code: string): Promise<Space> {
  return takeSpace(store, await store.deps.rest.post(path`/invites/${code}/accept`));
}

export type InviteInput =
  | { kind: 'empty' }
  | { kind: 'invalid' }
  | { kind: 'otherServer'; host: string }
  | { kind: 'code'; code: string };

/** What the join field holds: nothing, something unreadable, a link of another server, or a code here. */
export function readInviteInput(value: string, server: string): InviteInput {
  if (value.trim() === '') return { kind: 'empty' };
  const invite = parseInvite(value);
  if (!invite) return { kind: 'invalid' };
  if (invite.server !== null && invite.server !== server) return { kind: 'otherServer', host: hostOf(invite.server) };
  return { kind: 'code', code: invite.code };
}

export interface InvitePreview {
  code: string;
  name: string;
  memberCount: number;
}

/** The preview of the invite being typed; a newer code cancels the request of the older one. */
export class InvitePreviewLoader {
  preview = $state<InvitePreview | null>(null);
  error = $state<string | null>(null);
  private code: string | null = null;
  private controller: AbortController | null = null;

  constructor(private readonly store: AppStore) {}

  load(code: string | null): void {
    if (code === this.code) return;
    this.controller?.abort();
    this.controller = null;
    this.code = code;
    this.preview = null;
    this.error = null;
    if (code === null) return;
    const controller = new AbortController();
    this.controller = controller;
    this.store.deps.rest.get(path`/invites/${code}`, controller.signal).then(
      (answer) => {
        if (this.controller !== controller) return;
        const space = isObject(answer) && isObject(answer.space) ? answer.space : {};
        const name = typeof space.name === 'string' ? space.name : '';
        const memberCount = typeof space.memberCount === 'number' ? space.memberCount : 0;
        this.preview = { code, name, memberCount };
      },
      (error) => {
        if (this.controller !== controller || isAbort(error)) return;
        this.error = errorText(errorCode(error));
      },
    );
  }
}
