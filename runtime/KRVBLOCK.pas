{ Solver runtime: the ordered sparse Jacobian, split into its diagonal blocks, and its block-by-block solution. }
unit KRVBLOCK;

{ Positions are the ordering's, 0-based. The matrix is block lower
  triangular except for entries above the diagonal; every column holding one
  is a torn (spike) column. A block is the smallest run of positions that no
  such entry crosses: one recycle stream makes a whole flowsheet one block.
  Each block is factored by a sparse LU in the ordering's column order
  (KRVSPLU), which eliminates each torn column within the cycle it closes
  and finishes a block densely where its torn columns leave a dense system,
  and the factors are kept while the Jacobian serves: a solve takes each
  block in turn, its right-hand side less what the earlier blocks'
  solution contributes through the entries left of it. }

{$MODE Delphi}

interface

uses
  KRVSPLU;

type
  TBlockMatrix = record
    N: LONGINT;
    { Entries are numbered by row, columns ascending within a row; the
      column lists give each entry's number (ColEntry). }
    ColStart, ColRow, ColEntry: array of LONGINT;   { by column }
    RowStart, RowCol: array of LONGINT;             { by row }
    { Row P's entries in its own block start at RowInner[P]. }
    RowInner: array of LONGINT;
    Value: array of DOUBLE;                         { per entry }
    Spike: array of BOOLEAN;                        { per column position }
    BlockFirst, BlockLast: array of LONGINT;
    { Each row's largest magnitude, kept by whoever fills Value. }
    RowMax: array of DOUBLE;
    { The blocks' factors of the values in Value. }
    Lu: TSparseLu;
  end;

{ Builds the structure from 1-based (row, column) positions; an entry given
  twice is kept once. Returns '' or what is wrong. }
function BuildBlockMatrix(var A: TBlockMatrix; N: LONGINT;
  const NzRow, NzCol: array of LONGINT): AnsiString;

{ Factors every block of the values in Value (RowMax must hold their row
  maxima). Returns -1, or the index of the first block found singular. }
function FactorBlockMatrix(var A: TBlockMatrix): LONGINT;

{ Solves A * Delta = -G block by block with the factors kept. }
procedure SolveFactored(var A: TBlockMatrix; const G: array of DOUBLE;
  var Delta: array of DOUBLE);

implementation

function BuildBlockMatrix(var A: TBlockMatrix; N: LONGINT;
  const NzRow, NzCol: array of LONGINT): AnsiString;
var
  Count, K, C, R, E, Q, Reach, Last, First: LONGINT;
  Mark, Fill, Order, RowReach: array of LONGINT;
begin
  Result := '';
  A.N := N;
  SetLength(A.ColStart, N + 1);
  SetLength(A.RowStart, N + 1);
  Count := Length(NzRow);
  for K := 0 to N do
    A.ColStart[K] := 0;
  { Counting sort by column, rows in the order given. }
  for K := 0 to Count - 1 do
    Inc(A.ColStart[NzCol[K]]);
  for K := 1 to N do
    Inc(A.ColStart[K], A.ColStart[K - 1]);
  SetLength(Order, Count);
  SetLength(Fill, N);
  for C := 0 to N - 1 do
    Fill[C] := 0;
  for K := 0 to Count - 1 do
  begin
    C := NzCol[K] - 1;
    Order[A.ColStart[C] + Fill[C]] := K;
    Inc(Fill[C]);
  end;
  { Drop repeated entries within each column. }
  SetLength(Mark, N);
  for R := 0 to N - 1 do
    Mark[R] := -1;
  SetLength(A.ColRow, Count);
  SetLength(A.ColEntry, Count);
  E := 0;
  for C := 0 to N - 1 do
  begin
    First := E;
    for Q := A.ColStart[C] to A.ColStart[C + 1] - 1 do
    begin
      R := NzRow[Order[Q]] - 1;
      if Mark[R] = C then
        Continue;
      Mark[R] := C;
      A.ColRow[E] := R;
      A.ColEntry[E] := E;
      Inc(E);
    end;
    A.ColStart[C] := First;
  end;
  A.ColStart[N] := E;
  SetLength(A.ColRow, E);
  SetLength(A.ColEntry, E);
  SetLength(A.Value, E);
  { Row lists. }
  for K := 0 to N do
    A.RowStart[K] := 0;
  for K := 0 to E - 1 do
    Inc(A.RowStart[A.ColRow[K] + 1]);
  for K := 1 to N do
    Inc(A.RowStart[K], A.RowStart[K - 1]);
  for R := 0 to N - 1 do
    Fill[R] := 0;
  SetLength(A.RowCol, E);
  for C := 0 to N - 1 do
    for K := A.ColStart[C] to A.ColStart[C + 1] - 1 do
    begin
      R := A.ColRow[K];
      A.RowCol[A.RowStart[R] + Fill[R]] := C;
      A.ColEntry[K] := A.RowStart[R] + Fill[R];
      Inc(Fill[R]);
    end;
  { Torn columns and blocks. }
  SetLength(A.Spike, N);
  SetLength(RowReach, N);
  for R := 0 to N - 1 do
  begin
    A.Spike[R] := False;
    RowReach[R] := R;
  end;
  for R := 0 to N - 1 do
    for K := A.RowStart[R] to A.RowStart[R + 1] - 1 do
      if A.RowCol[K] > R then
      begin
        A.Spike[A.RowCol[K]] := True;
        if A.RowCol[K] > RowReach[R] then
          RowReach[R] := A.RowCol[K];
      end;
  SetLength(A.BlockFirst, N);
  SetLength(A.BlockLast, N);
  C := 0;
  R := 0;
  while R < N do
  begin
    First := R;
    Last := RowReach[R];
    while R <= Last do
    begin
      Reach := RowReach[R];
      if Reach > Last then
        Last := Reach;
      Inc(R);
    end;
    A.BlockFirst[C] := First;
    A.BlockLast[C] := Last;
    Inc(C);
  end;
  SetLength(A.BlockFirst, C);
  SetLength(A.BlockLast, C);
  { Each row's entries in its block. }
  SetLength(A.RowInner, N);
  for C := 0 to High(A.BlockFirst) do
    for R := A.BlockFirst[C] to A.BlockLast[C] do
    begin
      A.RowInner[R] := A.RowStart[R + 1];
      for K := A.RowStart[R + 1] - 1 downto A.RowStart[R] do
        if A.RowCol[K] >= A.BlockFirst[C] then
          A.RowInner[R] := K;
    end;
  SetLength(A.RowMax, N);
  SparseLuPrepare(A.Lu, N);
end;

function FactorBlockMatrix(var A: TBlockMatrix): LONGINT;
var
  B: LONGINT;
begin
  SparseLuRestart(A.Lu);
  for B := 0 to High(A.BlockFirst) do
    if not SparseLuFactor(A.Lu, A.BlockFirst[B], A.BlockLast[B], A.ColStart, A.ColRow,
      A.ColEntry, A.Value, A.RowMax) then
      Exit(B);
  Result := -1;
end;

procedure SolveFactored(var A: TBlockMatrix; const G: array of DOUBLE;
  var Delta: array of DOUBLE);
begin
  SparseLuSolve(A.Lu, A.BlockFirst, A.BlockLast, A.RowStart, A.RowInner, A.RowCol,
    A.Value, G, Delta);
end;

end.
