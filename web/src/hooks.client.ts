import type { HandleClientError } from '@sveltejs/kit';

// Errors of the page framework are only logged; the error page shows them.
export const handleError: HandleClientError = ({ error }) => {
  console.error(error);
};
