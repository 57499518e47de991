// Role permission switches: shown at once, sent as patches strictly one after another. A role's
// pending value stays until its newest patch has ended; then the stored value (which the server's
// event has updated) shows again.

export type SendPermissions = (roleId: string, permissions: number) => Promise<unknown>;

export class RolePermissions {
  pending = $state<Record<string, number>>({});
  error = $state<string | null>(null);
  private chain: Promise<void> = Promise.resolve();
  private latest = new Map<string, number>();

  constructor(
    private readonly send: SendPermissions,
    private readonly describe: (error: unknown) => string,
  ) {}

  shown(roleId: string, stored: number): number {
    return this.pending[roleId] ?? stored;
  }

  /** Sets or clears one bit; resolves when this patch has ended. */
  toggle(roleId: string, stored: number, bit: number, on: boolean): Promise<void> {
    const current = this.shown(roleId, stored);
    const value = on ? current | bit : current & ~bit;
    this.pending[roleId] = value;
    const ticket = (this.latest.get(roleId) ?? 0) + 1;
    this.latest.set(roleId, ticket);
    this.chain = this.chain
      .then(() => this.send(roleId, value))
      .then(
        () => {},
        (error) => {
          this.error = this.describe(error);
        },
      )
      .then(() => {
        if (this.latest.get(roleId) === ticket) delete this.pending[roleId];
      });
    return this.chain;
  }
}
