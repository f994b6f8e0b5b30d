// The words of the notice shown when the host lowered the user to viewer
// while changes made on this machine were still unsent: they wait, and go
// once the role allows them again.

export function unsentForRoleText(count: number, name: string): string {
  const where = name !== '' ? ` dans « ${name} »` : '';
  const changes =
    count === 1
      ? 'Une modification faite sur cet appareil n’a pas encore été envoyée à l’hôte : elle reste ici'
      : `${count} modifications faites sur cet appareil n’ont pas encore été envoyées à l’hôte : elles restent ici`;
  const after = count === 1 ? 'elle partira' : 'elles partiront';
  return `Votre rôle${where} est passé à lecteur. ${changes}, et ${after} dès que l’hôte vous rendra un rôle d’éditeur.`;
}
