/// <reference types="svelte" />
/// <reference types="vite/client" />

// What the page and the program carry from others, written by the build (third-party.ts).
declare module 'virtual:bundled-components' {
  const components: { name: string; license: string }[];
  export default components;
}
