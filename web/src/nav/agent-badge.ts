// The agent badge's text: one line per shared session, the most pressing first.
import { translate } from '../core/strings/i18n.svelte';
import { agentDisplayName, type AgentSummary } from '../settings/agents';

function age(ms: number): string {
  return ms < 60_000 ? translate('agents.justNow') : translate('agents.minutes', { minutes: Math.floor(ms / 60_000) });
}

export function agentBadgeLabel(summary: AgentSummary, now: number): string {
  return summary.sessions
    .map((s) => {
      const parts = [agentDisplayName(s.cli)];
      if (typeof s.project === 'string' && s.project !== '') parts.push(s.project);
      parts.push(`${translate(`agents.state.${s.state}`)} (${age(Math.max(0, now - s.since))})`);
      return parts.join(' · ');
    })
    .join('\n');
}
