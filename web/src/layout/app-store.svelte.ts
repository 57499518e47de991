// The layout reads and drives the page's one application store; this module only names it for the
// layout's components, so that tests can reach the same instance.
import { store, type AppStore, type Phase } from '../core/store.svelte';

export type { Phase };
export type LayoutStore = AppStore;

export const appStore: LayoutStore = store;
