// An encrypting room plays only encrypted media: a participant who publishes in clear would
// otherwise be heard in clear by everyone who trusts the room's encryption. Said once per
// participant in the log.
export interface GuardedPublication {
  isEncrypted: boolean;
}

export class EncryptionGuard {
  private readonly refused = new Set<string>();

  constructor(private readonly log: (line: string) => void = (line) => console.info(line)) {}

  /** Whether a track of `identity` may be played in a room whose encryption is `roomEncrypted`. */
  allows(roomEncrypted: boolean, identity: string, publication: GuardedPublication): boolean {
    if (!roomEncrypted || publication.isEncrypted) return true;
    if (!this.refused.has(identity)) {
      this.refused.add(identity);
      this.log(`voice unencrypted ${JSON.stringify({ identity })}`);
    }
    return false;
  }

  /** A new room: every participant is judged afresh. */
  reset(): void {
    this.refused.clear();
  }
}
