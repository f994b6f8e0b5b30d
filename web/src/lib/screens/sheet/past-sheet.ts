// What the sheet shows of an object's reconstructed past state: the
// reply of the reconstruction as it came, read field by field.

export type PastSheet = { name: string; objectTypeName: string };

const textField = (record: Record<string, unknown>, key: string): string => (typeof record[key] === 'string' ? (record[key] as string) : '');

/** The past sheet's name and type name; null when nothing was reconstructed. */
export function readPastSheet(sheet: unknown): PastSheet | null {
  if (sheet === null || typeof sheet !== 'object' || Array.isArray(sheet)) return null;
  const record = sheet as Record<string, unknown>;
  return { name: textField(record, 'name'), objectTypeName: textField(record, 'object_type_name') };
}
