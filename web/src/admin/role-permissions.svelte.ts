// Role permission switches: shown at once, sent as patches strictly one after another. A role's
// pending value stays until its newest patch has ended; then the stored value (which the server's
// event has updated) shows again. A failure is reported where it happens, once, as it came.
import { changeBits } from '../chat/channelRules';

/** A role's permissions hold more than can be changed exactly; nothing was sent. */
export class InexactPermissions extends Error {
  constructor() {
    super('inexact_permissions');
    this.name = 'InexactPermissions';
  }
}

export type SendPermissions = (roleId: string, permissions: number) => Promise<unknown>;

export class RolePermissions {
  pending = $state<Record<string, number>>({});
  private chain: Promise<void> = Promise.resolve();
  private latest = new Map<string, number>();

  constructor(
    private readonly send: SendPermissions,
    private readonly failed: (error: unknown) => void,
  ) {}

  shown(roleId: string, stored: number): number {
    return this.pending[roleId] ?? stored;
  }

  /** Sets or clears one bit; resolves when this patch has ended. */
  toggle(roleId: string, stored: number, bit: number, on: boolean): Promise<void> {
    const current = this.shown(roleId, stored);
    const value = changeBits(current, bit, on);
    if (value === null) {
      this.failed(new InexactPermissions());
      return this.chain;
    }
    this.pending[roleId] = value;
    const ticket = (this.latest.get(roleId) ?? 0) + 1;
    this.latest.set(roleId, ticket);
    this.chain = this.chain
      .then(() => this.send(roleId, value))
      .then(
        () => {},
        (error) => this.failed(error),
      )
      .then(() => {
        if (this.latest.get(roleId) === ticket) delete this.pending[roleId];
      });
    return this.chain;
  }
}
