import { describe, expect, it } from 'vitest';
import { detectSecrets } from './secrets';

// Made-up key material, built here so that no key-shaped literal sits in the source.
const alnum = (n: number) => 'a1B2c3D4e5'.repeat(Math.ceil(n / 10)).slice(0, n);
const upper = (n: number) => 'Q7W3E9R2T5'.repeat(Math.ceil(n / 10)).slice(0, n);

describe('detectSecrets vendor forms', () => {
  it.each([
    ['anthropic', `key sk-ant-api03-${alnum(24)} here`, 'sk-ant-…'],
    ['openai', `sk-proj-${alnum(30)}`, 'sk-…'],
    ['github', `ghp_${alnum(36)}`, 'ghp_…'],
    ['github', `gho_${alnum(40)}`, 'gho_…'],
    ['github', `ghu_${alnum(36)}`, 'ghu_…'],
    ['github', `ghs_${alnum(36)}`, 'ghs_…'],
    ['github', `ghr_${alnum(36)}`, 'ghr_…'],
    ['github', `github_pat_11AB_${alnum(40)}`, 'github_pat_…'],
    ['aws', `id=AKIA${upper(16)};`, 'AKIA…'],
    ['aws', `ASIA${upper(16)}`, 'ASIA…'],
    ['google', `AIza${alnum(35)}`, 'AIza…'],
    ['slack', `xoxb-1234567890-${alnum(12)}`, 'xoxb-…'],
    ['slack', `xoxp-${alnum(10)}`, 'xoxp-…'],
    ['stripe', `sk_live_${alnum(24)}`, 'sk_live_…'],
    ['stripe', `rk_live_${alnum(24)}`, 'rk_live_…'],
    ['huggingface', `hf_${alnum(34)}`, 'hf_…'],
    ['privateKey', '-----BEGIN PRIVATE KEY-----\nMIIEv...', '-----BEGIN PRIVATE KEY-----'],
    ['privateKey', 'x\n-----BEGIN OPENSSH PRIVATE KEY-----', '-----BEGIN OPENSSH PRIVATE KEY-----'],
    ['privateKey', '-----BEGIN RSA PRIVATE KEY-----', '-----BEGIN RSA PRIVATE KEY-----'],
  ])('%s in %j is named by its prefix only', (kind, text, hint) => {
    const hits = detectSecrets(text);
    expect(hits).toEqual([{ kind, hint }]);
    // The hint never carries the key material that follows the prefix.
    expect(hint.includes(alnum(10)) || hint.includes(upper(10))).toBe(false);
  });

  it.each([
    ['a prefix inside a word', `task-${alnum(30)} mask_live_${alnum(24)} xghp_${alnum(36)} zAKIA${upper(16)} thf_${alnum(34)}`],
    ['too short after the prefix', `sk-ant-${alnum(19)} ghp_${alnum(35)} github_pat_${alnum(39)} hf_${alnum(29)} xoxb-${alnum(9)}`],
    ['an AWS id one character long', `AKIA${upper(17)}`],
    ['an AWS id with lower case', `AKIA${upper(12)}abcd`],
    ['a Google key one character short', `AIza${alnum(34)}`],
    ['an OpenAI-like run without a digit in its first 201', `sk-${'a'.repeat(201)}1`],
    ['a Stripe test key', `sk_test_${alnum(24)}`],
    ['a public key marker', '-----BEGIN PUBLIC KEY-----'],
    ['four words before the key words', '-----BEGIN A B C D PRIVATE KEY-----'],
  ])('no hit for %s', (_, text) => {
    expect(detectSecrets(text)).toEqual([]);
  });

  it('finds the OpenAI form with a digit as the 201st character, and never for an Anthropic key', () => {
    expect(detectSecrets(`sk-${'a'.repeat(200)}1`)).toEqual([{ kind: 'openai', hint: 'sk-…' }]);
    expect(detectSecrets(`sk-ant-${alnum(30)}`).map((hit) => hit.kind)).toEqual(['anthropic']);
  });
});

describe('detectSecrets assignments', () => {
  it.each([
    ['DB_PASSWORD=hunter2hunter2', 'DB_PASSWORD=…'],
    ['export GITHUB_TOKEN="abc123def456ghi"', 'GITHUB_TOKEN=…'],
    ['    "apiKey": "a1b2c3d4e5f6g7"', 'apiKey=…'],
    ["\tclient_secret : 'Zq81mN0pLk4rT'", 'client_secret=…'],
    ['AUTH_HEADER: Zm9vOmJhcjEyMzQ1', 'AUTH_HEADER=…'],
    ['aws_access_key_id = Q7W3E9R2T5Q7W3E9', 'aws_access_key_id=…'],
  ])('%j is a hit named %j', (line, hint) => {
    expect(detectSecrets(`first line\n${line}\nlast line`)).toEqual([{ kind: 'assignment', hint }]);
  });

  it.each([
    ['a placeholder word, whatever follows', 'API_KEY=changeme1234567890'],
    ['twelve letters without a digit', 'API_KEY=abcdefghijkl'],
    ['twelve digits without a letter', 'API_KEY=123456789012'],
    ['a value under twelve characters', 'API_KEY=abc123def45'],
    ['three x', 'SECRET=xxx123456789abc'],
    ['stars', 'PASSWORD=***hidden123456'],
    ['an ellipsis', 'TOKEN=...abc123456789'],
    ['a variable', 'TOKEN=${TOKEN_FROM_ENV_1}'],
    ['a Windows variable', 'TOKEN=%TOKEN_FROM_ENV_1%'],
    ['an angle bracket', 'PASSWORD=<password-here-1>'],
    ['a template', 'SECRET={secret_value_123}'],
    ['your…', 'API_KEY=your_api_key_here_1'],
    ['my-…', 'API_KEY=my-key-0123456789'],
    ['example', 'API_KEY=EXAMPLE0123456789'],
    ['placeholder', 'API_KEY=placeholder_0123456'],
    ['dummy', 'API_KEY=dummy0123456789'],
    ['redacted', 'API_KEY=REDACTED-0123456789'],
    ['todo', 'API_KEY=todo0123456789'],
    ['null', 'AUTH_TOKEN=null0123456789'],
    ['false', 'AUTH=false0123456789x'],
    ['a harmless name', 'USERNAME=alice0123456789'],
    ['a comment in place of a value', 'API_KEY=#0123456789abc'],
    ['a blank in place of the value', 'API_KEY= '],
    ['more than 32 blanks before the name', `${' '.repeat(33)}API_KEY=a1b2c3d4e5f6g7`],
  ])('no hit for %s', (_, line) => {
    expect(detectSecrets(line)).toEqual([]);
  });

  it('leaves out an assignment whose value is a vendor key already found', () => {
    const key = `sk-proj-${alnum(30)}`;
    expect(detectSecrets(`OPENAI_API_KEY=${key}`)).toEqual([{ kind: 'openai', hint: 'sk-…' }]);
    // A value with a vendor prefix that did not qualify as a key is judged as an assignment.
    expect(detectSecrets('OPENAI_API_KEY=sk-short1234567')).toEqual([{ kind: 'assignment', hint: 'OPENAI_API_KEY=…' }]);
  });
});

describe('detectSecrets collection', () => {
  it('skips a repeated kind and hint, keeps vendor forms before assignments, and stops at the maximum', () => {
    const text = [
      `TOKEN=q1w2e3r4t5y6u7`,
      `ghp_${alnum(36)} ghp_${upper(36)} gho_${alnum(36)}`,
      `hf_${alnum(30)} AIza${alnum(35)} xoxa-${alnum(10)} sk_live_${alnum(20)}`,
    ].join('\n');
    expect(detectSecrets(text)).toEqual([
      { kind: 'github', hint: 'ghp_…' },
      { kind: 'github', hint: 'gho_…' },
      { kind: 'google', hint: 'AIza…' },
      { kind: 'slack', hint: 'xoxa-…' },
      { kind: 'stripe', hint: 'sk_live_…' },
    ]);
    expect(detectSecrets(text, 2)).toHaveLength(2);
    expect(detectSecrets(`ghp_${alnum(36)}\nTOKEN=q1w2e3r4t5y6u7\nTOKEN=other0value99`)).toEqual([
      { kind: 'github', hint: 'ghp_…' },
      { kind: 'assignment', hint: 'TOKEN=…' },
    ]);
  });
});
