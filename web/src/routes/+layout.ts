// The page renders only in the web view: no server rendering, no prerender,
// no server loads. adapter-static's fallback index.html boots the one route.
export const ssr = false;
export const prerender = false;
