// The state behind the sign-in form: the server step, sign-in and registration. The view only
// binds fields and calls these actions; everything that reaches the store or the server is here.
import { ApiError } from '../core/api-error';
import { NativeBridge } from '../core/bridge';
import { path } from '../core/rest';
import { hostOf, inviteUrl, isInsecureAddress, normalizeServer, parseInvite, probeServer, type ServerInfo } from '../core/server-address';
import { serverEntry, settings } from '../core/settings.svelte';
import { inShell as shellPresent } from '../core/shell';
import type { AppStore } from '../core/store.svelte';
import { errorText, translate } from '../core/strings/i18n.svelte';
import { appStore } from '../layout/app-store.svelte';
import { probeFailureText } from '../layout/invite.svelte';
import {
  deviceName,
  failureText,
  InvitePreviewer,
  isCredentialStoreFailure,
  loginBody,
  normalizeUsername,
  readAuthAnswer,
  readInviteField,
  registerBody,
  usableCode,
  type InviteField,
  type InvitePreview,
  type PreviewResult,
} from './auth-flow';

export type AuthMode = 'login' | 'register';
export type AuthStep = 'server' | AuthMode;

export interface AuthFormDeps {
  store: AppStore;
  inShell: boolean;
  deviceKey: (server: string, create: boolean) => Promise<string | null>;
  probe: (origin: string, signal?: AbortSignal) => Promise<ServerInfo>;
}

export interface KnownServer {
  origin: string;
  name: string;
  host: string;
}

const defaultDeps = (): AuthFormDeps => ({
  store: appStore,
  inShell: shellPresent,
  deviceKey: (server, create) => NativeBridge.deviceKey(server, create),
  probe: probeServer,
});

/** The servers used before, by their stored name (or host), for the server step's list. */
export function knownServers(servers: Record<string, { name: string }>): KnownServer[] {
  return Object.entries(servers)
    .map(([origin, entry]) => ({ origin, name: entry.name || hostOf(origin), host: hostOf(origin) }))
    .sort((a, b) => a.name.localeCompare(b.name) || a.origin.localeCompare(b.origin));
}

export class AuthFormState {
  mode = $state<AuthMode>('login');

  address = $state('');
  probed = $state<{ origin: string; info: ServerInfo } | null>(null);
  serverError = $state<string | null>(null);
  probing = $state(false);

  username = $state('');
  displayName = $state('');
  password = $state('');
  passwordRepeat = $state('');
  invite = $state('');
  preview = $state<InvitePreview | null>(null);
  previewError = $state<string | null>(null);
  formError = $state<string | null>(null);
  busy = $state(false);
  /** Bumped whenever the view should move the focus to the step's first field. */
  focusTick = $state(0);

  readonly deps: AuthFormDeps;
  // Bumped by typing in the address field, so that a probe answer for older text is dropped.
  private addressVersion = 0;
  private readonly previewer: InvitePreviewer;

  constructor(deps: Partial<AuthFormDeps> = {}) {
    this.deps = { ...defaultDeps(), ...deps };
    const notice = this.deps.store.authNotice;
    this.formError = notice ? translate(notice) : null;
    const last = this.deps.store.lastSignIn;
    if (last && last.server === this.deps.store.server) this.username = last.username;
    const rest = this.deps.store.deps.rest;
    this.previewer = new InvitePreviewer(
      (code, signal) => rest.get(path`/invites/${code}`, signal),
      (result) => this.previewArrived(result),
    );
  }

  get store(): AppStore {
    return this.deps.store;
  }

  get step(): AuthStep {
    return this.store.pickServer ? 'server' : this.mode;
  }

  /** Where the step starts: its first field still empty, so a handed-over invite or a kept name is passed by. */
  get firstField(): 'address' | 'invite' | 'username' | 'password' {
    const step = this.step;
    if (step === 'server') return 'address';
    if (step === 'register') return this.invite.trim() === '' ? 'invite' : 'username';
    return this.username.trim() === '' ? 'username' : 'password';
  }

  get inviteField(): InviteField {
    return readInviteField(this.invite, this.store.server);
  }

  get inviteError(): string | null {
    const field = this.inviteField;
    if (field.kind === 'unreadable') return errorText('invite_invalid');
    if (field.kind === 'usable') return this.previewError;
    return null;
  }

  get canSubmit(): boolean {
    if (this.username.trim() === '' || this.password === '') return false;
    if (this.mode === 'login') return true;
    return usableCode(this.inviteField) !== null && this.preview?.signup !== false;
  }

  get known(): KnownServer[] {
    return knownServers(settings.servers);
  }

  // ── server step ──

  typeAddress(text: string): void {
    this.address = text;
    this.addressVersion++;
    this.probed = null;
    this.serverError = null;
  }

  async continueServer(): Promise<void> {
    if (this.probing || this.address.trim() === '') return;
    const text = this.address;
    const invite = parseInvite(text);
    const origin = invite?.server ?? normalizeServer(text);
    this.serverError = null;
    if (origin === null) {
      this.serverError = translate(isInsecureAddress(text) ? 'server.insecure' : 'server.invalid');
      return;
    }
    let info = this.probed?.origin === origin ? this.probed.info : null;
    if (!info) {
      const version = this.addressVersion;
      this.probing = true;
      try {
        info = await this.deps.probe(origin);
      } catch (error) {
        if (version === this.addressVersion) this.serverError = probeFailureText(error);
        return;
      } finally {
        this.probing = false;
      }
      if (version !== this.addressVersion) return;
      this.probed = { origin, info };
    }
    await this.enterServer(origin, info, invite?.server === origin ? invite.code : null);
  }

  private async enterServer(origin: string, info: ServerInfo, code: string | null): Promise<void> {
    const { store } = this;
    store.useServer(origin, info.name);
    const resumed = await store.resume(origin);
    if (resumed) {
      if (code !== null) store.pendingInvite = inviteUrl(origin, code);
      return;
    }
    this.openStep(code === null ? 'login' : 'register');
    if (code !== null) this.invite = inviteUrl(origin, code);
  }

  /** A known server: its stored session, else the sign-in at once while the probe refreshes its name. */
  async pickKnown(origin: string): Promise<void> {
    const { store } = this;
    await store.switchServer(origin);
    if (store.phase !== 'auth') return;
    this.openStep('login');
    this.deps.probe(origin).then(
      (info) => {
        if (store.server === origin) store.useServer(origin, info.name);
      },
      () => {},
    );
  }

  /** Back from sign-in or registration to an empty server step. */
  changeServer(): void {
    this.previewer.stop();
    this.store.pickServer = true;
    this.typeAddress('');
    this.focusTick++;
  }

  /** An invite link handed over by a deep link or another step while the form shows. */
  takePendingInvite(link: string): void {
    const { store } = this;
    store.pendingInvite = null;
    const invite = parseInvite(link);
    if (!invite) return;
    if (invite.server !== null && invite.server !== store.server) {
      const origin = invite.server;
      store.pickServer = true;
      this.typeAddress(link);
      const version = this.addressVersion;
      this.probing = true;
      this.deps.probe(origin).then(
        (info) => {
          if (version === this.addressVersion) this.probed = { origin, info };
        },
        (error) => {
          if (version === this.addressVersion) this.serverError = probeFailureText(error);
        },
      ).finally(() => {
        if (version === this.addressVersion) this.probing = false;
      });
      return;
    }
    // A bare code needs a server to belong to; without one there is nothing to register on.
    if (store.server === '') return;
    this.openStep('register');
    this.invite = link;
  }

  /** The invite names another server: hand it over as a pending invite, which leads to that server's step. */
  switchToInviteServer(): void {
    const link = this.invite;
    this.invite = '';
    this.store.pendingInvite = link;
  }

  // ── sign-in and registration ──

  switchMode(): void {
    this.mode = this.mode === 'login' ? 'register' : 'login';
    this.formError = null;
    this.focusTick++;
  }

  private openStep(mode: AuthMode): void {
    this.store.pickServer = false;
    this.mode = mode;
    this.formError = null;
    this.focusTick++;
  }

  /** Keeps the preview in line with the step and the field; called from a reaction of the view. */
  syncPreview(): void {
    const code = this.step === 'register' ? usableCode(this.inviteField) : null;
    if (this.previewer.follow(code)) {
      this.preview = null;
      this.previewError = null;
    }
  }

  private previewArrived(result: PreviewResult): void {
    if ('error' in result) {
      this.previewError = result.error;
      return;
    }
    this.preview = result.preview;
    this.previewError = result.preview.signup ? null : errorText('signup_restricted');
  }

  dispose(): void {
    this.previewer.stop();
  }

  async submit(): Promise<void> {
    if (this.busy) return;
    this.formError = null;
    const register = this.mode === 'register';
    const code = usableCode(this.inviteField);
    if (register && code === null) {
      this.formError = errorText('invite_invalid');
      return;
    }
    if (register && this.password !== this.passwordRepeat) {
      this.formError = translate('auth.passwordMismatch');
      return;
    }
    this.busy = true;
    let registered = false;
    try {
      const { store } = this;
      const publicKey = await this.devicePublicKey();
      const device = { deviceName: deviceName(store.info), publicKey };
      const rest = store.deps.rest;
      const answer = register
        ? await rest.register(registerBody(code as string, this.username, this.displayName, this.password, device))
        : await rest.login(loginBody(this.username, this.password, device, serverEntry(store.server)));
      const { token, user, deviceId } = readAuthAnswer(answer);
      registered = register;
      await store.completeAuth(token, user, deviceId, publicKey);
    } catch (error) {
      this.formError = failureText(error);
      if (registered && isCredentialStoreFailure(error)) this.signInToNewAccount();
      else if (!register) this.password = '';
    } finally {
      this.busy = false;
    }
  }

  /**
   * The server made the account, but its session could not be kept: registering again would only
   * find the name taken, so the form turns to signing in to that account once the store works.
   */
  private signInToNewAccount(): void {
    this.mode = 'login';
    this.username = normalizeUsername(this.username);
    this.password = '';
    this.passwordRepeat = '';
    this.formError = translate('auth.registeredNoStore');
  }

  private async devicePublicKey(): Promise<string> {
    if (!this.deps.inShell) throw new ApiError('device_key_missing', 0);
    const key = await this.deps.deviceKey(this.store.server, true);
    if (typeof key !== 'string' || key === '') throw new ApiError('device_key_missing', 0);
    return key;
  }
}
