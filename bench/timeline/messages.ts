// The message mix of the timeline benchmarks: one channel of 10,000 messages, each the same on every
// request, as a server would send it.
import { seededRandom } from '../lib/random.mjs';

export const COUNT = 10_000;
export const CHANNEL = '200000000000000001';
const FIRST_ID = 300_000_000_000_000_000n;
export const history = Array.from({ length: COUNT }, (_, i) => String(FIRST_ID + BigInt(i)));
export const users = Array.from({ length: 20 }, (_, i) => ({ id: String(1000 + i), username: `user${i}`, displayName: `User ${i}`, avatarUrl: null }));
const START = Date.UTC(2024, 0, 1, 8);

export const WORDS = (
  'the build is green again after the merge but the voice test still flakes on the runner so I will look at it ' +
  'tomorrow morning can you check the logs when you have a minute thanks that fixed it deploy went fine we should ' +
  'update the docs and ping the others about the new release notes'
).split(' ');
const CODE = 'const answer = await fetch(url).then((r) => r.json());\nconsole.log(answer);';

/** The message at a place in history, the same on every request, as a server would send it. */
export function messageAt(i: number) {
  const random = seededRandom(i + 1);
  const pick = <T>(list: readonly T[]) => list[Math.floor(random() * list.length)];
  const words = (n: number) => Array.from({ length: n }, () => pick(WORDS)).join(' ');
  const roll = random();
  let content = words(4 + Math.floor(random() * 30));
  if (roll < 0.08) content += `\n\`\`\`js\n${CODE}\n\`\`\``;
  else if (roll < 0.2) content = `**${words(3)}** ${words(8)} \`inline code\` _${words(2)}_`;
  else if (roll < 0.25) content = `see https://example.com/docs/${i} and <@${pick(users).id}>`;
  const author = users[Math.floor(i / 3) % users.length];
  const reply = i > 0 && random() < 0.06 ? i - 1 - Math.floor(random() * Math.min(i, 20)) : -1;
  return {
    id: history[i],
    channelId: CHANNEL,
    authorId: author.id,
    author,
    content,
    createdAt: START + i * 95_000,
    editedAt: random() < 0.05 ? START + i * 95_000 + 60_000 : null,
    mentions: [],
    mentionsEveryone: false,
    pinned: false,
    replyToId: reply >= 0 ? history[reply] : null,
    referencedMessage: reply >= 0 ? { id: history[reply], authorId: users[Math.floor(reply / 3) % users.length].id, content: words(12) } : null,
    reactions: random() < 0.15 ? [{ emoji: '👍', count: 1 + Math.floor(random() * 4), me: random() < 0.3 }] : [],
    attachments: random() < 0.04 ? [{ id: `9${i}`, filename: `notes-${i}.txt`, size: 2048 + i, mime: 'text/plain', url: `/files/${i}` }] : [],
  };
}
