{ The solver's block solve as a program: reads an ordered sparse matrix and a right-hand side, factors and solves them as the solver does, and prints the solution or the singular block. }
program krvblockprobe;

{ Input on standard input, numbers separated by white space: N and the
  entry count Z, then Z entries as 1-based (row position, column position,
  value), then N values of G. The matrix is factored and A * X = -G solved;
  then every value is doubled, factored again and solved again, so that a
  refactorization over factors already held is checked too (its solution
  is half the first). Output: "solved", then the first solution and the
  second, a value a line; or "singular B" with the 0-based index of the
  first singular block. The build adds range, overflow and input/output
  checks, assertions and the heap checker, whose report ends the output. }

{$MODE Delphi}

uses
  SysUtils, KRVBLOCK;

var
  A: TBlockMatrix;
  N, Z, K, P, Bad, Round: LONGINT;
  Rows, Cols: array of LONGINT;
  Values, G, X: array of DOUBLE;
  Why: AnsiString;

begin
  Read(N, Z);
  SetLength(Rows, Z);
  SetLength(Cols, Z);
  SetLength(Values, Z);
  for K := 0 to Z - 1 do
    Read(Rows[K], Cols[K], Values[K]);
  SetLength(G, N);
  for K := 0 to N - 1 do
    Read(G[K]);
  Why := BuildBlockMatrix(A, N, Rows, Cols);
  if Why <> '' then
  begin
    WriteLn('refused ', Why);
    Halt(1);
  end;
  SetLength(X, N);
  for Round := 1 to 2 do
  begin
    { Each value into its entry's slot, numbered by row. }
    for P := 0 to N - 1 do
      A.RowMax[P] := 0.0;
    for K := 0 to Z - 1 do
      for P := A.RowStart[Rows[K] - 1] to A.RowStart[Rows[K]] - 1 do
        if A.RowCol[P] = Cols[K] - 1 then
        begin
          A.Value[P] := Round * Values[K];
          if Abs(A.Value[P]) > A.RowMax[Rows[K] - 1] then
            A.RowMax[Rows[K] - 1] := Abs(A.Value[P]);
        end;
    Bad := FactorBlockMatrix(A);
    if Bad >= 0 then
    begin
      WriteLn('singular ', Bad);
      Halt(0);
    end;
    if Round = 1 then
      WriteLn('solved');
    SolveFactored(A, G, X);
    for K := 0 to N - 1 do
      WriteLn(FloatToStrF(X[K], ffExponent, 17, 3));
  end;
end.
