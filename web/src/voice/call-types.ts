// Shapes shared by the call store, the call views and whoever shows calls.

/** An incoming call ringing in a direct-message channel until it expires. */
export interface Ring {
  channelId: string;
  fromUserId: string;
  expiresAt: number;
}
