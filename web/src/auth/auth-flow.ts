// The sign-in and registration rules that need no view: the names sent to the server, what the
// invite field holds, the request bodies, the failure texts and the debounced invite preview.
import { ApiError, isAbort } from '../core/api-error';
import type { AppInfo } from '../core/bridge';
import { currentPlatform } from '../core/platform.svelte';
import { hostOf, parseInvite } from '../core/server-address';
import type { ServerEntry } from '../core/settings.svelte';
import { isObject, own, type User } from '../core/store-types';
import { errorText, translate } from '../core/strings/i18n.svelte';

export const PREVIEW_DELAY_MS = 250;

/**
 * The name this device goes by on the server: the computer's name, with the profile unless it is the
 * default one; a computer without a name goes by its system's.
 */
export function deviceName(info: Pick<AppInfo, 'computerName' | 'profile'>): string {
  const base = info.computerName !== '' ? info.computerName : currentPlatform() === 'linux' ? 'Linux' : 'Windows';
  return info.profile === 'default' ? base : `${base} (${info.profile})`;
}

export const normalizeUsername = (text: string): string => text.trim().toLowerCase();

export type InviteField =
  | { kind: 'empty' }
  | { kind: 'unreadable' }
  | { kind: 'usable'; code: string }
  | { kind: 'other'; server: string; host: string };

/** What the invite field holds, seen from the current server. */
export function readInviteField(text: string, server: string): InviteField {
  if (text.trim() === '') return { kind: 'empty' };
  const invite = parseInvite(text);
  if (!invite) return { kind: 'unreadable' };
  if (invite.server === null || invite.server === server) return { kind: 'usable', code: invite.code };
  return { kind: 'other', server: invite.server, host: hostOf(invite.server) };
}

export const usableCode = (field: InviteField): string | null => (field.kind === 'usable' ? field.code : null);

export interface DeviceInput {
  deviceName: string;
  publicKey: string;
}

/** The sign-in body; the known device id goes along only while the stored key is still this device's key. */
export function loginBody(username: string, password: string, device: DeviceInput, entry: ServerEntry | undefined): Record<string, string> {
  const name = normalizeUsername(username);
  const body: Record<string, string> = { username: name, password, deviceName: device.deviceName, devicePublicKey: device.publicKey };
  const record = entry ? own(entry.devices, name) : undefined;
  if (record && record.publicKey === device.publicKey) body.deviceId = record.deviceId;
  return body;
}

/** The registration body. A blank display name stands for the user name, as the field's placeholder shows. */
export function registerBody(code: string, username: string, displayName: string, password: string, device: DeviceInput): Record<string, string> {
  const name = normalizeUsername(username);
  const display = displayName.trim();
  return {
    inviteCode: code,
    username: name,
    displayName: display === '' ? name : display,
    password,
    deviceName: device.deviceName,
    devicePublicKey: device.publicKey,
  };
}

export interface AuthAnswer {
  token: string;
  user: User;
  deviceId: string;
}

/** The parts of a sign-in answer the session needs; anything short of them is a failure. */
export function readAuthAnswer(answer: unknown): AuthAnswer {
  if (isObject(answer) && typeof answer.token === 'string' && answer.token !== '' && isObject(answer.user) && typeof answer.user.id === 'string') {
    const device = answer.device;
    if (isObject(device) && typeof device.id === 'string') return { token: answer.token, user: answer.user as User, deviceId: device.id };
  }
  throw new Error('incomplete sign-in answer');
}

/** A rejection of the native credential store: it could not be reached, or could not store. */
export function isCredentialStoreFailure(error: unknown): boolean {
  return typeof error === 'string' && /^credential_(read|write|delete): /.test(error);
}

/** The form's text for a failed sign-in or registration. */
export function failureText(error: unknown): string {
  if (isCredentialStoreFailure(error)) return errorText('credential_store');
  if (!(error instanceof ApiError)) return errorText('unknown');
  return error.code === 'network' ? translate('auth.offline') : errorText(error.code);
}

export interface InvitePreview {
  spaceName: string | null;
  memberCount: number;
  signup: boolean;
}

export function readPreview(answer: unknown): InvitePreview {
  const value = isObject(answer) ? answer : {};
  const space = isObject(value.space) ? value.space : {};
  const name = typeof space.name === 'string' && space.name !== '' ? space.name : null;
  const count = typeof space.memberCount === 'number' && Number.isFinite(space.memberCount) ? space.memberCount : 0;
  return { spaceName: name, memberCount: count, signup: value.signup !== false };
}

export type PreviewResult = { preview: InvitePreview } | { error: string };
export type PreviewFetch = (code: string, signal: AbortSignal) => Promise<unknown>;

/**
 * Asks for the preview of the code the field holds, 250 ms after it last changed. A newer code or
 * `stop` aborts the running request; an aborted or outdated answer never reaches `onResult`.
 */
export class InvitePreviewer {
  private code: string | null = null;
  private timer: ReturnType<typeof setTimeout> | null = null;
  private running: AbortController | null = null;

  constructor(
    private readonly fetchPreview: PreviewFetch,
    private readonly onResult: (result: PreviewResult) => void,
    private readonly delayMs = PREVIEW_DELAY_MS,
  ) {}

  /** Follows the field's usable code; answers whether it changed. */
  follow(code: string | null): boolean {
    if (code === this.code) return false;
    this.stop();
    this.code = code;
    if (code !== null) this.timer = setTimeout(() => this.run(code), this.delayMs);
    return true;
  }

  stop(): void {
    if (this.timer !== null) clearTimeout(this.timer);
    this.timer = null;
    this.running?.abort();
    this.running = null;
    this.code = null;
  }

  private run(code: string): void {
    this.timer = null;
    const controller = new AbortController();
    this.running = controller;
    const current = () => this.running === controller && !controller.signal.aborted;
    this.fetchPreview(code, controller.signal).then(
      (answer) => {
        if (!current()) return;
        this.running = null;
        this.onResult({ preview: readPreview(answer) });
      },
      (error) => {
        if (!current() || isAbort(error)) return;
        this.running = null;
        if (error instanceof ApiError) this.onResult({ error: errorText(error.code) });
      },
    );
  }
}
