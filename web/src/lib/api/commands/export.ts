// Exports of a view's objects as text.

import { invokeCommand } from '../command';
import { fromViewFilters, type ViewFilters } from '../records';
import type { CommandKeys } from './keys';

export const exportKeys = {
  export_view_as_csv: ['filters', 'hostObjectId'],
  export_view_as_json: ['filters', 'hostObjectId']
} as const satisfies CommandKeys;

export const exportViewAsCsv = (filters: Partial<ViewFilters>, hostObjectId: string | null = null) =>
  invokeCommand<string>('export_view_as_csv', { filters: fromViewFilters(filters), hostObjectId });
export const exportViewAsJson = (filters: Partial<ViewFilters>, hostObjectId: string | null = null) =>
  invokeCommand<string>('export_view_as_json', { filters: fromViewFilters(filters), hostObjectId });
