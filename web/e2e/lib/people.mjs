// People for the browser tests: accounts with a session on the chat server double, each signed in
// in a Chromium page of their own.
import { randomBytes } from 'node:crypto';
import { fakeShell } from './fake-shell.mjs';
import { watchGateway } from './gateway-frames.mjs';

/** An account with a session token made up by the test. */
export async function person(control, username, displayName) {
  const user = await control('POST', '/users', { username, displayName, password: 'quiet lantern 42' });
  const token = randomBytes(24).toString('hex');
  await control('POST', '/sessions', { userId: user.id, token });
  return { ...user, token };
}

/** A fresh page of the built site, signed in as the person; page errors are collected. */
export async function openAs(browser, { origin, site }, who) {
  const context = await browser.newContext({ viewport: { width: 1200, height: 760 } });
  context.setDefaultTimeout(10_000);
  const page = await context.newPage();
  const errors = [];
  page.on('pageerror', (error) => errors.push(error.message));
  const gateway = watchGateway(page);
  const session = { server: origin, token: who.token, userId: who.id, deviceId: `device-${who.id}` };
  await page.addInitScript(fakeShell, { settings: { server: origin }, session });
  await page.goto(site);
  return { page, context, errors, gateway, person: who };
}
