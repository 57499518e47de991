// The people of the browser tests: accounts with a session on the chat server double, each signed
// in through a Chromium page of their own that finds that session as the stored one.
import { randomBytes } from 'node:crypto';
import { fakeShell } from './fake-shell.mjs';
import { watchGateway } from './gateway-frames.mjs';

/** A user with a session token the test knows. */
export async function addPerson(control, username, displayName) {
  const user = await control('POST', '/users', { username, displayName, password: 'quiet lantern 42' });
  const token = randomBytes(24).toString('hex');
  await control('POST', '/sessions', { userId: user.id, token });
  return { ...user, token };
}

/** Opens the page at `base` for the person, signed in to `server`; page errors and gateway frames are kept. */
export async function openSignedIn(browser, { base, server }, person) {
  const context = await browser.newContext({ viewport: { width: 1200, height: 760 } });
  context.setDefaultTimeout(10_000);
  const page = await context.newPage();
  const errors = [];
  page.on('pageerror', (error) => errors.push(error.message));
  const gateway = watchGateway(page);
  const session = { server, token: person.token, userId: person.id, deviceId: `device-${person.id}` };
  await page.addInitScript(fakeShell, { settings: { server }, session });
  await page.goto(base);
  return { page, context, errors, gateway, person };
}
