// What a page's main thread does over a while, through the DevTools protocol: the engine's task,
// script, style and layout times (Performance.getMetrics) and a sampled CPU profile's functions by
// self time.
const sleep = (ms) => new Promise((r) => setTimeout(r, ms));

const METRICS = ['TaskDuration', 'ScriptDuration', 'RecalcStyleDuration', 'LayoutDuration', 'RecalcStyleCount', 'LayoutCount'];

async function metrics(cdp) {
  const { metrics: list } = await cdp.send('Performance.getMetrics');
  return Object.fromEntries(list.filter((m) => METRICS.includes(m.name)).map((m) => [m.name, m.value]));
}

/** Self time per function of a CPU profile, in ms, largest first. */
export function selfTimes(profile) {
  const byId = new Map(profile.nodes.map((n) => [n.id, n]));
  const spent = new Map();
  profile.samples.forEach((id, i) => {
    const { functionName, url, lineNumber } = byId.get(id).callFrame;
    const where = url ? `${url.replace(/^.*\//, '')}:${lineNumber + 1}` : '';
    const key = `${functionName || '(anonymous)'} ${where}`.trim();
    spent.set(key, (spent.get(key) ?? 0) + (profile.timeDeltas[i] ?? 0) / 1000);
  });
  return [...spent].sort((a, b) => b[1] - a[1]);
}

/** Watches the page for `seconds`: main-thread shares of one core and the busiest functions. */
export async function profilePage(cdp, seconds, top = 12) {
  return profileWhile(cdp, () => sleep(seconds * 1000), top);
}

/** Watches the page while `work` runs: main-thread shares of one core and the busiest functions. */
export async function profileWhile(cdp, work, top = 12) {
  await cdp.send('Performance.enable');
  await cdp.send('Profiler.enable');
  await cdp.send('Profiler.setSamplingInterval', { interval: 500 });
  const before = await metrics(cdp);
  const start = performance.now();
  await cdp.send('Profiler.start');
  await work();
  const { profile } = await cdp.send('Profiler.stop');
  const seconds = (performance.now() - start) / 1000;
  const after = await metrics(cdp);
  await cdp.send('Profiler.disable');
  const delta = Object.fromEntries(METRICS.map((m) => [m, after[m] - before[m]]));
  const share = (name) => `${((delta[name] / seconds) * 100).toFixed(1)} %`;
  const counts = `${(delta.RecalcStyleCount / seconds).toFixed(1)} style and ${(delta.LayoutCount / seconds).toFixed(1)} layout passes/s`;
  const functions = selfTimes(profile)
    .filter(([name]) => !name.startsWith('(idle)') && !name.startsWith('(program)'))
    .slice(0, top)
    .map(([name, ms]) => `    ${(ms / seconds / 10).toFixed(2)} % ${name}`);
  return [
    `  main thread over ${seconds.toFixed(1)} s: tasks ${share('TaskDuration')}, script ${share('ScriptDuration')}, style ${share('RecalcStyleDuration')}, layout ${share('LayoutDuration')}; ${counts}`,
    '  busiest functions (self time, share of one core):',
    ...functions,
  ].join('\n');
}
