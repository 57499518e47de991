// File names that usually hold credentials: environment files, SSH keys, key stores and the tool
// configuration files that carry tokens. Templates of environment files are meant to be shared.

const ENV_TEMPLATES = new Set(['example', 'sample', 'template', 'dist', 'defaults']);

const SENSITIVE: readonly RegExp[] = [
  /^id_(?:rsa|dsa|ecdsa|ed25519)$/,
  /\.(?:pem|key|p12|pfx|jks|keystore)$/,
  /^\.(?:npmrc|pypirc|netrc|git-credentials)$/,
  /^credentials(?:\.json)?$/,
];

/** The last part of a path, after the last "/" or "\". */
export function baseName(name: string): string {
  return name.slice(Math.max(name.lastIndexOf('/'), name.lastIndexOf('\\')) + 1);
}

export function isSensitiveFileName(name: string): boolean {
  const base = baseName(name).toLowerCase();
  if (base === '.env') return true;
  const env = /^\.env\.([\w.-]{1,40})$/.exec(base);
  if (env) return !ENV_TEMPLATES.has(env[1]);
  return SENSITIVE.some((pattern) => pattern.test(base));
}
