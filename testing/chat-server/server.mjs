#!/usr/bin/env node
// Starts the chat server double:
//   node server.mjs [--port N] [--origin URL]... [--name TEXT] [--signup MODE] [--demo [--state FILE]]
//                   [--media-url URL --media-config FILE] [--voice-join-bound MS]
// --demo seeds a space with channels, people and an invite; --state keeps its accounts in FILE.
// --media-url names the media server that voice joins go to, and --media-config its config file,
// whose key pair signs the access tokens. --voice-join-bound is how long an admitted member may
// take to reach the media server before being dropped from the channel (30000 by default).
import { createChatServer } from './lib/app.mjs';
import { startDemoServer } from './lib/demo.mjs';
import { mediaKeys } from '../livekit/media-server.mjs';

function parseArgs(argv) {
  const options = { port: 0, origins: null };
  for (let i = 0; i < argv.length; i++) {
    const value = argv[i + 1];
    switch (argv[i]) {
      case '--port':
        if (!/^\d{1,5}$/.test(value ?? '') || Number(value) > 65535) throw new Error(`bad port: ${value}`);
        options.port = Number(value);
        i++;
        break;
      case '--origin':
        (options.origins ??= []).push(value);
        i++;
        break;
      case '--name':
        options.name = value;
        i++;
        break;
      case '--signup':
        if (!['invite', 'closed', 'admin'].includes(value)) throw new Error(`bad signup mode: ${value}`);
        options.signup = value;
        i++;
        break;
      case '--media-url':
        if (!/^wss?:\/\/(127\.0\.0\.1|localhost)(:\d{1,5})?$/.test(value ?? '')) throw new Error(`bad media server address: ${value}`);
        options.mediaUrl = value;
        i++;
        break;
      case '--media-config':
        if (!value) throw new Error('--media-config needs a file');
        options.mediaConfig = value;
        i++;
        break;
      case '--voice-join-bound':
        if (!/^\d{1,7}$/.test(value ?? '')) throw new Error(`bad voice join bound: ${value}`);
        options.voiceJoinBoundMs = Number(value);
        i++;
        break;
      case '--demo':
        options.demo = true;
        break;
      case '--state':
        if (!value) throw new Error('--state needs a file');
        options.statePath = value;
        i++;
        break;
      default:
        throw new Error(`unknown argument: ${argv[i]}`);
    }
  }
  if (options.statePath && !options.demo) throw new Error('--state works only with --demo');
  if (Boolean(options.mediaUrl) !== Boolean(options.mediaConfig)) throw new Error('--media-url and --media-config go together');
  const { mediaUrl, mediaConfig, ...rest } = options;
  return mediaUrl ? { ...rest, livekit: { url: mediaUrl, ...mediaKeys(mediaConfig) } } : rest;
}

try {
  const { demo, ...options } = parseArgs(process.argv.slice(2));
  const server = demo ? await startDemoServer(options) : await createChatServer(options);
  // The first line is the address, in demo mode the second the invite link; scripts read them.
  process.stdout.write(`${server.origin}\n`);
  if (demo) process.stdout.write(`${server.inviteUrl}\n`);
  const stop = () => server.close().then(() => process.exit(0));
  process.on('SIGTERM', stop);
  process.on('SIGINT', stop);
} catch (error) {
  process.stderr.write(`chat-server: ${error.message}\n`);
  process.exit(2);
}
