// Reads the gateway frames a page receives, so a test can wait for an event to have reached the page
// before it checks what the page made of it.
const POLL_MS = 20;

export function watchGateway(page) {
  const frames = [];
  page.on('websocket', (socket) =>
    socket.on('framereceived', ({ payload }) => {
      try {
        frames.push(JSON.parse(String(payload)));
      } catch {
        // Not a frame of ours.
      }
    }),
  );
  return {
    frames,
    /** The first frame so far or to come with this op whose data passes `test`. */
    async received(op, test = () => true, timeoutMs = 10_000) {
      const deadline = Date.now() + timeoutMs;
      for (;;) {
        const found = frames.find((frame) => frame.op === op && test(frame.d));
        if (found) return found;
        if (Date.now() > deadline) throw new Error(`no "${op}" frame arrived within ${timeoutMs} ms`);
        await new Promise((done) => setTimeout(done, POLL_MS));
      }
    },
  };
}
