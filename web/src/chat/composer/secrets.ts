// Looks for credentials in outgoing text before it leaves the machine. A hit names only the kind and
// a hint that can be shown safely: the vendor prefix or the variable name, never the secret itself.

export type SecretKind =
  | 'anthropic'
  | 'openai'
  | 'github'
  | 'aws'
  | 'google'
  | 'slack'
  | 'stripe'
  | 'huggingface'
  | 'privateKey'
  | 'assignment';

export interface SecretHit {
  kind: SecretKind;
  hint: string;
}

interface VendorForm {
  kind: SecretKind;
  // Group 1 is the prefix shown in the hint; the whole match is the recognised key.
  pattern: RegExp;
  // Private keys show their begin marker as found: it names the key type, not the key.
  wholeAsHint?: boolean;
}

// "Starting at a word boundary" for prefixes that may begin with a non-word character too.
const START = '(?<![A-Za-z0-9_])';

const VENDOR_FORMS: readonly VendorForm[] = [
  { kind: 'anthropic', pattern: new RegExp(`${START}(sk-ant-)[A-Za-z0-9_-]{20,}`, 'g') },
  { kind: 'openai', pattern: new RegExp(`${START}(sk-)(?!ant-)(?=[A-Za-z_-]{0,200}[0-9])[A-Za-z0-9_-]{20,}`, 'g') },
  { kind: 'github', pattern: new RegExp(`${START}(gh[pousr]_)[A-Za-z0-9]{36,}`, 'g') },
  { kind: 'github', pattern: new RegExp(`${START}(github_pat_)[A-Za-z0-9_]{40,}`, 'g') },
  { kind: 'aws', pattern: new RegExp(`${START}(AKIA|ASIA)[A-Z0-9]{16}(?![A-Za-z0-9_])`, 'g') },
  { kind: 'google', pattern: new RegExp(`${START}(AIza)[A-Za-z0-9_-]{35}`, 'g') },
  { kind: 'slack', pattern: new RegExp(`${START}(xox[abprs]-)[A-Za-z0-9-]{10,}`, 'g') },
  { kind: 'stripe', pattern: new RegExp(`${START}((?:sk|rk)_live_)[A-Za-z0-9]{20,}`, 'g') },
  { kind: 'huggingface', pattern: new RegExp(`${START}(hf_)[A-Za-z0-9]{30,}`, 'g') },
  {
    kind: 'privateKey',
    pattern: /-----BEGIN (?:[A-Z0-9]{1,20} ){0,3}PRIVATE KEY-----/g,
    wholeAsHint: true,
  },
];

const ASSIGNMENT =
  /^[ \t]{0,32}(?:export[ \t]+)?["']?([A-Za-z][A-Za-z0-9_]{0,63})["']?[ \t]{0,4}[=:][ \t]{0,4}["']?([^\s"'#]{1,512})/;

const SECRET_NAME = /API_KEY|APIKEY|SECRET|TOKEN|PASSWORD|PASSWD|PRIVATE_KEY|PRIVATEKEY|ACCESS_KEY|ACCESSKEY|AUTH/i;

const PLACEHOLDER =
  /^(?:x{3,}|\*{3,}|\.\.\.|<|\$|%|\{|your|my-|my_|changeme|example|placeholder|dummy|redacted|todo|none|null|true|false)/i;

const MIN_VALUE_LENGTH = 12;

function looksSecret(value: string, vendorPrefixes: readonly string[]): boolean {
  return (
    value.length >= MIN_VALUE_LENGTH &&
    /[A-Za-z]/.test(value) &&
    /[0-9]/.test(value) &&
    !PLACEHOLDER.test(value) &&
    !vendorPrefixes.some((prefix) => value.startsWith(prefix))
  );
}

/** At most `max` distinct hits: vendor key forms first, then secret-looking assignments line by line. */
export function detectSecrets(text: string, max = 5): SecretHit[] {
  const hits: SecretHit[] = [];
  const seen = new Set<string>();
  const add = (kind: SecretKind, hint: string): boolean => {
    const key = `${kind}\u0000${hint}`;
    if (!seen.has(key)) {
      seen.add(key);
      hits.push({ kind, hint });
    }
    return hits.length >= max;
  };
  if (max <= 0) return hits;

  const vendorPrefixes: string[] = [];
  for (const form of VENDOR_FORMS) {
    for (const match of text.matchAll(form.pattern)) {
      const prefix = form.wholeAsHint ? match[0] : match[1];
      if (!form.wholeAsHint) vendorPrefixes.push(prefix);
      if (add(form.kind, form.wholeAsHint ? prefix : `${prefix}…`)) return hits;
    }
  }

  for (const line of text.split(/\r\n|\r|\n/)) {
    const match = ASSIGNMENT.exec(line);
    if (!match) continue;
    const [, name, value] = match;
    if (!SECRET_NAME.test(name) || !looksSecret(value, vendorPrefixes)) continue;
    if (add('assignment', `${name}=…`)) return hits;
  }
  return hits;
}
